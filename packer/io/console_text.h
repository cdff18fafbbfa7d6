#pragma once
#include <cstdio>
#include <string_view>

// Everything the packer shows goes through here: UTF-8 text with "\n" line
// ends, the same bytes on every host for a pipe or a file. A Windows console
// is written in UTF-16, so that any name shows as it is whatever the
// console's code page.

// Once, before anything is written: on Windows the streams stop turning "\n"
// into "\r\n", so that output is the same as on Linux.
void prepare_standard_streams();

// Whether `stream` is a terminal that takes the progress line's control
// sequences ("\r" and "ESC[K"); on Windows a console, with the sequences
// turned on.
bool is_terminal(std::FILE* stream);

void write_text(std::FILE* stream, std::string_view text);

// printf's formats, through write_text. gnu_printf: the C99 formats, which
// mingw-w64 gives its programs too; clang knows them as printf's own.
#if defined(__clang__)
#define FELDRO_PRINTF_FORMAT printf
#else
#define FELDRO_PRINTF_FORMAT gnu_printf
#endif
[[gnu::format(FELDRO_PRINTF_FORMAT, 2, 3)]] void print_text(std::FILE* stream, const char* format, ...);
