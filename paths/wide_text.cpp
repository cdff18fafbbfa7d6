/*
 * Wraps the bounded appends so that a failure ends the run instead of being returned, which lets
 * callers build paths without checking each step.
 */
#include "paths/wide_text.h"

#include "base/report.h"

size_t wide_text_length(const wchar_t* output, size_t capacity) {
  size_t length = 0;
  if (!bounded_length(output, capacity, length)) {
    fail_text_does_not_fit();
  }
  return length;
}

void append_wide_unit_at(wchar_t* output, size_t& length, wchar_t unit, size_t capacity) {
  if (!append_bounded(output, length, &unit, 1, capacity)) {
    fail_text_does_not_fit();
  }
}

void append_wide_text_at(wchar_t* output, size_t& length, const wchar_t* text, size_t capacity) {
  for (; *text != 0; ++text) {
    append_wide_unit_at(output, length, *text, capacity);
  }
}

// Finds the end of the present text first, so a fresh buffer must start with a terminator.
void append_wide_text(wchar_t* output, const wchar_t* text, size_t capacity) {
  size_t length = wide_text_length(output, capacity);
  append_wide_text_at(output, length, text, capacity);
}
