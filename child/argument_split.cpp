/*
 * Splits a command line by moving a cursor over it, without changing the line. skip_program_name
 * gives the first cursor, and next_argument is then called with it until it returns false.
 */
#include "child/argument_split.h"

#include "paths/wide_text.h"

namespace {

bool is_blank(wchar_t unit) {
  return unit == L' ' || unit == L'\t';
}

}  // namespace

const wchar_t* skip_program_name(const wchar_t* line) {
  if (*line == L'"') {
    ++line;
    while (*line != 0 && *line != L'"') {
      ++line;
    }
    return *line == L'"' ? line + 1 : line;
  }
  while (*line != 0 && !is_blank(*line)) {
    ++line;
  }
  return line;
}

bool next_argument(const wchar_t*& cursor, wchar_t* value, size_t capacity, const wchar_t*& raw_begin) {
  while (is_blank(*cursor)) {
    ++cursor;
  }
  if (*cursor == 0) {
    return false;
  }
  raw_begin = cursor;
  size_t length = 0;
  value[0] = 0;
  bool quoted = false;
  while (*cursor != 0 && (quoted || !is_blank(*cursor))) {
    if (*cursor == L'\\') {
      size_t backslashes = 0;
      while (*cursor == L'\\') {
        ++backslashes;
        ++cursor;
      }
      const bool before_quote = *cursor == L'"';
      // Three backslashes and a quote give one backslash and a literal quote; two give one
      // backslash and leave the quote to the next round, which switches quoting.
      for (size_t kept = before_quote ? backslashes / 2 : backslashes; kept > 0; --kept) {
        append_wide_unit_at(value, length, L'\\', capacity);
      }
      if (before_quote && backslashes % 2 == 1) {
        append_wide_unit_at(value, length, L'"', capacity);
        ++cursor;
      }
    } else if (*cursor == L'"') {
      // The text "a""b c" gives a"b as its value: the doubled quote also ends the quoting, so the
      // blank after b ends the argument.
      if (quoted && cursor[1] == L'"') {
        append_wide_unit_at(value, length, L'"', capacity);
        ++cursor;
      }
      quoted = !quoted;
      ++cursor;
    } else {
      append_wide_unit_at(value, length, *cursor, capacity);
      ++cursor;
    }
  }
  return true;
}
