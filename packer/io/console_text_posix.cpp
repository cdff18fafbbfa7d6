/*
 * POSIX streams need no preparation or conversion here: text goes to stdio as its bytes.
 */
#include <unistd.h>

#include "packer/io/console_text.h"

void prepare_standard_streams() {}

bool is_terminal(std::FILE* stream) {
  return isatty(fileno(stream)) == 1;
}

void write_text(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}
