/*
 * Both appends check the room before they write, so a refusal leaves the output untouched.
 */
#include "text/bounded_text.h"

#include <cwchar>

bool bounded_length(const wchar_t* text, size_t capacity, size_t& length) {
  length = 0;
  while (length < capacity && text[length] != 0) {
    ++length;
  }
  return length < capacity;
}

bool append_bounded(wchar_t* output, size_t& length, const wchar_t* text, size_t units, size_t capacity) {
  // Subtracting avoids a sum that could wrap, and `>=` keeps a unit for the terminator: with 3 of
  // 8 used, 4 fit and 5 do not.
  if (length >= capacity || units >= capacity - length) {
    return false;
  }
  std::wmemcpy(output + length, text, units);
  length += units;
  output[length] = 0;
  return true;
}

bool append_if_it_fits(wchar_t* output, const wchar_t* text, size_t capacity) {
  size_t length = 0;
  return bounded_length(output, capacity, length) &&
         append_bounded(output, length, text, std::wcslen(text), capacity);
}
