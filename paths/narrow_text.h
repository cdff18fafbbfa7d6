#pragma once
#include <cstddef>

// 8-bit text (printed numbers, variable names) made wide one byte at a time
// by the C runtime under its "C" locale, which the launcher never changes:
// each byte becomes the UTF-16 unit of the same value.

// The unit for one byte; a byte that does not convert to exactly one unit
// ends the run.
wchar_t widen_byte(char byte);

// Appends `text` after the text already in `output`, bounded by `capacity`
// (the whole buffer, terminator included).
void append_narrow_text(wchar_t* output, const char* text, size_t capacity);

// The launcher's process id in decimal (digits only), appended after the
// text in `output`, a buffer of at least this many units.
inline constexpr size_t process_id_text_capacity = 128;
void append_process_id(wchar_t* output, size_t capacity);
