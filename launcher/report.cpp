#include "launcher/report.h"

#include <cstdio>
#include <cstdlib>

#include "handles/error_text.h"
#include "launcher/exit_status.h"
#include "handles/bounded_text.h"

namespace {

constexpr WORD english_united_states = 1033;

// Stands in for the system text when the system has none for a code (no
// English messages installed, say); it ends the way system texts end.
constexpr char missing_system_text[] = "Unknown error.\r\n";

// Paths and specs of the launcher hold at most 4095 units.
char message_text[path_capacity];

// The runtime's "C" locale cannot write a unit above 255 and would end the
// line there, so such a unit is written as "?"; every other unit is the byte
// of the same value.
const char* narrow_for_message(const wchar_t* text) {
  size_t length = 0;
  for (; text[length] != 0 && length + 1 < path_capacity; ++length) {
    const wchar_t unit = text[length];
    message_text[length] = unit < 256 ? static_cast<char>(unit) : '?';
  }
  message_text[length] = 0;
  return message_text;
}

}  // namespace

void fail_with_message(const char* text) {
  std::puts(text);
  std::exit(exit_status_launcher_failure);
}

void fail_with_system_error(const char* text, DWORD code) {
  // Never released: the process ends.
  const wchar_t* system_text = system_error_text(code, english_united_states);
  std::fprintf(stderr, "%s ([Error %ld] %s)\n", text, static_cast<long>(static_cast<LONG>(code)),
               system_text != nullptr ? narrow_for_message(system_text) : missing_system_text);
  std::exit(exit_status_launcher_failure);
}

void fail_open_for_writing(const wchar_t* path) {
  std::fprintf(stderr, "Error, failed to open '%s' for writing.\n", narrow_for_message(path));
  std::exit(exit_status_launcher_failure);
}

void fail_folder_unfit(const wchar_t* folder, const char* reason) {
  std::fprintf(stderr, "Error, couldn't make a private directory in '%s': %s.\n", narrow_for_message(folder), reason);
  std::exit(exit_status_launcher_failure);
}

void fail_spec_expansion(const wchar_t* spec) {
  std::fprintf(stderr, "Error, couldn't runtime expand spec '%s'.\n", narrow_for_message(spec));
  std::abort();
}

void fail_text_does_not_fit() {
  std::exit(exit_status_launcher_failure);
}
