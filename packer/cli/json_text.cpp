/*
 * Turns text into a JSON string or into a form fit for one terminal line. Both UTF-16 functions
 * walk unit by unit and convert a surrogate pair in one call, since neither half has a UTF-8 form
 * alone. printable_utf8 decodes its bytes and uses printable_text, falling back to bytes when
 * decoding fails.
 */
#include "packer/cli/json_text.h"

#include <cstdio>
#include <optional>

#include "packer/io/utf16.h"

namespace {

bool is_high_surrogate(char16_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}

bool is_low_surrogate(char16_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

void append_escape(std::string& out, char16_t unit) {
  // A backslash, "u", four hex digits and the terminator take 7 bytes; a 16-bit unit never needs
  // more digits.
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
      // Tested before the lone-surrogate case, which would otherwise escape both halves of a valid
      // pair.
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

// Units a terminal would act on rather than show: control characters, and
// the marks that reorder text around them.
bool is_unsafe_to_show(char16_t unit) {
  return unit < 0x20 || unit == 0x7F || (unit >= 0x80 && unit < 0xA0) || unit == 0x061C || unit == 0x200E ||
         unit == 0x200F || (unit >= 0x202A && unit <= 0x202E) || (unit >= 0x2066 && unit <= 0x2069);
}

std::string printable_text(std::u16string_view text) {
  // A backslash is kept as it is, so the result is for reading and cannot be parsed back.
  std::string out;
  for (size_t index = 0; index < text.size(); ++index) {
    const char16_t unit = text[index];
    if (is_unsafe_to_show(unit)) {
      append_escape(out, unit);
    } else if (is_high_surrogate(unit) && index + 1 < text.size() && is_low_surrogate(text[index + 1])) {
      out += utf16_to_utf8(text.substr(index, 2));
      ++index;
    } else {
      out += utf16_to_utf8(text.substr(index, 1));
    }
  }
  return out;
}

std::string printable_utf8(std::string_view text) {
  const std::optional<std::u16string> wide = utf8_to_utf16(std::string(text));
  if (wide) {
    return printable_text(*wide);
  }
  // Not UTF-8 (a Linux name can be any bytes): control bytes escaped, the
  // rest as it is.
  std::string out;
  for (const char byte : text) {
    // Where char is signed, bytes from 0x80 up would be negative and pass as control bytes.
    const auto unit = static_cast<unsigned char>(byte);
    if (unit < 0x20 || unit == 0x7F) {
      append_escape(out, unit);
    } else {
      out += byte;
    }
  }
  return out;
}
