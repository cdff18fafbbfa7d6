#pragma once
#include <string>
#include <string_view>

// `text` as a JSON string, quotes included. Every UTF-16 unit survives: a
// lone surrogate, which has no UTF-8 form, is written as a \u escape.
std::string json_string(std::u16string_view text);

// `text` for a terminal line: UTF-8, with control characters shown as "?"
// so that a hostile name cannot move the cursor or end the line.
std::string printable_text(std::u16string_view text);
