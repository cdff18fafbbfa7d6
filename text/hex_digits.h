#pragma once

// The lowercase hex digits the packer writes into the block of built-in
// texts (the stream digest, the build id): the value of one, or -1 for any
// other unit.
inline int lowercase_hex_value(wchar_t unit) {
  if (unit >= L'0' && unit <= L'9') {
    return unit - L'0';
  }
  return unit >= L'a' && unit <= L'f' ? unit - L'a' + 10 : -1;
}

// Whether `text` holds exactly `digits` lowercase hex digits and its
// terminator.
inline bool is_lowercase_hex(const wchar_t* text, unsigned digits) {
  for (unsigned index = 0; index < digits; ++index) {
    if (lowercase_hex_value(text[index]) < 0) {
      return false;
    }
  }
  return text[digits] == 0;
}
