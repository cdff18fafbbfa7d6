#pragma once
#include <optional>
#include <string>
#include <string_view>

// Conversions between UTF-8 (file names, options) and UTF-16 (the names and
// texts inside the executable). Ill-formed input converts to nothing.
std::optional<std::u16string> utf8_to_utf16(std::string_view text);
std::string utf16_to_utf8(std::u16string_view text);
