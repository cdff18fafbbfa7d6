#include "packer/cli/json_text.h"

#include <cstdio>

#include "packer/io/utf16.h"

namespace {

bool is_high_surrogate(char16_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}

bool is_low_surrogate(char16_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

void append_escape(std::string& out, char16_t unit) {
  char escape[8];
  std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(unit));
  out += escape;
}

}  // namespace

std::string json_string(std::u16string_view text) {
  std::string out = "\"";
  for (size_t index = 0; index < text.size(); ++index) {
    const char16_t unit = text[index];
    if (unit == u'"' || unit == u'\\') {
      out += '\\';
      out += static_cast<char>(unit);
    } else if (unit < 0x20 || unit == 0x7F) {
      append_escape(out, unit);
    } else if (is_high_surrogate(unit) && index + 1 < text.size() && is_low_surrogate(text[index + 1])) {
      out += utf16_to_utf8(text.substr(index, 2));
      ++index;
    } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
      append_escape(out, unit);
    } else {
      out += utf16_to_utf8(text.substr(index, 1));
    }
  }
  out += '"';
  return out;
}

std::string printable_text(std::u16string_view text) {
  std::u16string shown(text);
  for (char16_t& unit : shown) {
    if (unit < 0x20 || unit == 0x7F || (unit >= 0x80 && unit < 0xA0)) {
      unit = u'?';
    }
  }
  return utf16_to_utf8(shown);
}
