#pragma once
#include <string>
#include <string_view>

// `text` as a JSON string, quotes included. Every UTF-16 unit survives: a
// lone surrogate, which has no UTF-8 form, is written as a \u escape.
std::string json_string(std::u16string_view text);

// `text` for a terminal line: UTF-8, with control characters and the marks
// that reorder text (bidirectional controls) shown as \u escapes, so that a
// hostile name can neither move the cursor, nor end the line, nor make
// itself read as another.
std::string printable_text(std::u16string_view text);

// The same for 8-bit text such as a message or a Linux path; bytes that are
// not UTF-8 are kept, control bytes escaped.
std::string printable_utf8(std::string_view text);
