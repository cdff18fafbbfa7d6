#pragma once
#include <filesystem>
#include <string>
#include <string_view>

// Paths as the packer takes and shows them: UTF-8 text in the host's own
// form ("C:\dir\file" on Windows). std::filesystem's own string() would use
// the ANSI code page on Windows and lose every name beyond it.

std::filesystem::path path_from_text(std::string_view text);

// A name that has no UTF-8 form (a lone surrogate on Windows) shows U+FFFD
// in its place; a Linux name that is not UTF-8 keeps its bytes.
std::string path_text(const std::filesystem::path& path);

// Whether `path_text` gives the name unchanged: false for a Windows name
// with a lone surrogate, which no UTF-8 holds.
bool has_text_form(const std::filesystem::path& path);
