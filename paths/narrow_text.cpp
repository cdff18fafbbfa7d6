/*
 * Widens 8-bit text one byte at a time and appends it to bounded buffers.
 */
#include "paths/narrow_text.h"

#include <windows.h>

#include <cstdlib>

#include "text/decimal_text.h"
#include "base/report.h"
#include "paths/wide_text.h"

wchar_t widen_byte(char byte) {
  const char single[2] = {byte, 0};
  wchar_t wide[2] = {};
  // A zero byte converts to 0 units, so it fails this test just as an invalid byte does.
  if (std::mbstowcs(wide, single, 2) != 1) {
    fail_text_does_not_fit();
  }
  return wide[0];
}

void append_process_id(wchar_t* output, size_t capacity) {
  char text[decimal_text_capacity];
  write_decimal(static_cast<LONG>(GetCurrentProcessId()), text);
  append_narrow_text(output, text, capacity);
}

void append_narrow_text(wchar_t* output, const char* text, size_t capacity) {
  size_t length = wide_text_length(output, capacity);
  for (; *text != 0; ++text) {
    append_wide_unit_at(output, length, widen_byte(*text), capacity);
  }
}
