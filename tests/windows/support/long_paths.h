#pragma once
#include <string>

// Makes base + "\" + components of 'p' to exactly `length` units; Linux,
// under Wine, allows at most 255 bytes a component.
std::wstring make_directory_of_length(const std::wstring& base, size_t length);
