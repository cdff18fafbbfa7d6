/*
 * Formats printf-style text into a string of the measured length and hands it to write_text.
 */
#include <cstdarg>
#include <string>

#include "packer/io/console_text.h"

void print_text(std::FILE* stream, const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  // The measuring pass uses up its argument list, so it gets a copy.
  std::va_list measuring;
  va_copy(measuring, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, measuring);
  va_end(measuring);
  if (length > 0) {
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, arguments);
    text.pop_back();
    write_text(stream, text);
  }
  va_end(arguments);
}
