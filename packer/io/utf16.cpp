/*
 * Converts between UTF-8 and UTF-16 one code point at a time. The two directions treat bad input
 * differently: utf8_to_utf16 gives up on the whole text at the first ill-formed sequence, while
 * utf16_to_utf8 puts U+FFFD for a lone surrogate and goes on. Empty input gives an empty result,
 * not nullopt.
 */
#include "packer/io/utf16.h"

std::optional<std::u16string> utf8_to_utf16(std::string_view text) {
  std::u16string result;
  result.reserve(text.size());
  for (size_t index = 0; index < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[index]);
    size_t length = 0;
    char32_t code_point = 0;
    char32_t smallest = 0;
    // The lead byte sets the length and `smallest`, the lowest code point that needs that length.
    // A stray continuation byte (0x80 to 0xBF) or a byte from 0xF8 up matches no branch.
    if (lead < 0x80) {
      length = 1, code_point = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2, code_point = lead & 0x1F, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, code_point = lead & 0x0F, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, code_point = lead & 0x07, smallest = 0x10000;
    } else {
      return std::nullopt;
    }
    // Tested before the continuation bytes are read, so a sequence cut off by the end of the text
    // is not read past it.
    if (index + length > text.size()) {
      return std::nullopt;
    }
    for (size_t offset = 1; offset < length; ++offset) {
      const unsigned char next = static_cast<unsigned char>(text[index + offset]);
      if ((next & 0xC0) != 0x80) {
        return std::nullopt;
      }
      // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
      code_point = code_point << 6 | (next & 0x3F);
    }
    const bool surrogate = code_point >= 0xD800 && code_point <= 0xDFFF;
    // Refuses overlong forms too: C0 80 decodes to 0, below the 0x80 that two bytes must reach.
    if (code_point < smallest || code_point > 0x10FFFF || surrogate) {
      return std::nullopt;
    }
    if (code_point < 0x10000) {
      result.push_back(static_cast<char16_t>(code_point));
    } else {
      // U+1F600 leaves 0xF600 here: the upper bits, 0x3D, give D83D and the lower ten, 0x200, give
      // DE00.
      code_point -= 0x10000;
      result.push_back(static_cast<char16_t>(0xD800 + (code_point >> 10)));
      result.push_back(static_cast<char16_t>(0xDC00 + (code_point & 0x3FF)));
    }
    index += length;
  }
  return result;
}

std::string utf16_to_utf8(std::u16string_view text) {
  std::string result;
  result.reserve(text.size());
  for (size_t index = 0; index < text.size(); ++index) {
    char32_t code_point = text[index];
    const bool high = code_point >= 0xD800 && code_point <= 0xDBFF;
    // The bound is tested before the next unit is read; a high surrogate at the very end falls to
    // the lone case below.
    if (high && index + 1 < text.size() && text[index + 1] >= 0xDC00 && text[index + 1] <= 0xDFFF) {
      code_point = 0x10000 + ((code_point - 0xD800) << 10) + (text[index + 1] - 0xDC00);
      ++index;
    } else if (code_point >= 0xD800 && code_point <= 0xDFFF) {
      code_point = 0xFFFD;  // a lone surrogate has no UTF-8 form
    }
    if (code_point < 0x80) {
      result.push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
      result.push_back(static_cast<char>(0xC0 | code_point >> 6));
      result.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else if (code_point < 0x10000) {
      result.push_back(static_cast<char>(0xE0 | code_point >> 12));
      result.push_back(static_cast<char>(0x80 | (code_point >> 6 & 0x3F)));
      result.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else {
      result.push_back(static_cast<char>(0xF0 | code_point >> 18));
      result.push_back(static_cast<char>(0x80 | (code_point >> 12 & 0x3F)));
      result.push_back(static_cast<char>(0x80 | (code_point >> 6 & 0x3F)));
      result.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
  }
  return result;
}
