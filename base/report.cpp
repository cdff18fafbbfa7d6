#include "base/report.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "text/bounded_text.h"
#include "text/decimal_text.h"
#include "text/error_text.h"
#include "base/built_in_constants.h"
#include "base/exit_status.h"

namespace {

constexpr WORD english_united_states = 1033;

// Stands in for the system text when the system has none for a code (no
// English messages installed, say); it ends the way system texts end.
constexpr char missing_system_text[] = "Unknown error.\r\n";

// A message with a path, a system text and their frame; paths and specs of
// the launcher hold at most 4095 units. Each failure makes its own, on the
// stack of the thread that fails.
constexpr size_t line_capacity = 3 * path_capacity;
using narrow_text = char[path_capacity];
using line_text = char[line_capacity];

// The runtime's "C" locale cannot write a unit above 255 and would end the
// line there, so such a unit is written as "?"; every other unit is the byte
// of the same value.
const char* narrow_for_message(const wchar_t* text, narrow_text& narrow) {
  size_t length = 0;
  for (; text[length] != 0 && length + 1 < path_capacity; ++length) {
    const wchar_t unit = text[length];
    narrow[length] = unit < 256 ? static_cast<char>(unit) : '?';
  }
  narrow[length] = 0;
  return narrow;
}

// Whether the standard handle `which` leads anywhere: a console, a pipe or a
// file does; none does for a GUI program started from the desktop.
bool has_standard_handle(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
    return false;
  }
  SetLastError(NO_ERROR);
  return GetFileType(handle) != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR;
}

// The line in a message box titled with the product name, when the line
// has nowhere else to go and someone can answer the box: never for a
// process without an interactive window station (a service, a scheduled
// task), which would wait there for good. user32 is loaded only now, from
// System32, so that no start pays for it.
void show_where_no_one_reads(const line_text& line, DWORD which) {
  if (has_standard_handle(which)) {
    return;
  }
  const HMODULE user32 = LoadLibraryExW(L"user32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (user32 == nullptr) {
    return;
  }
  using station_call = HWINSTA(WINAPI*)();
  using flags_call = BOOL(WINAPI*)(HANDLE, int, PVOID, DWORD, LPDWORD);
  using box_call = int(WINAPI*)(HWND, LPCWSTR, LPCWSTR, UINT);
  const auto station = reinterpret_cast<station_call>(
      reinterpret_cast<void*>(GetProcAddress(user32, "GetProcessWindowStation")));
  const auto flags_of = reinterpret_cast<flags_call>(
      reinterpret_cast<void*>(GetProcAddress(user32, "GetUserObjectInformationW")));
  const auto box = reinterpret_cast<box_call>(reinterpret_cast<void*>(GetProcAddress(user32, "MessageBoxW")));
  USEROBJECTFLAGS flags = {};
  const HWINSTA own_station = station != nullptr ? station() : nullptr;
  if (own_station == nullptr || flags_of == nullptr || box == nullptr ||
      !flags_of(own_station, UOI_FLAGS, &flags, sizeof flags, nullptr) || (flags.dwFlags & WSF_VISIBLE) == 0) {
    return;
  }
  wchar_t box_text[line_capacity];
  wchar_t box_title[built_in_texts_layout::product_units];
  size_t length = 0;
  for (; line[length] != 0 && line[length] != '\n' && length + 1 < line_capacity; ++length) {
    box_text[length] = static_cast<unsigned char>(line[length]);
  }
  box_text[length] = 0;
  size_t title_length = 0;
  for (; title_length + 1 < built_in_texts_layout::product_units && built_in_texts.product[title_length] != 0;
       ++title_length) {
    box_title[title_length] = built_in_texts.product[title_length];
  }
  while (title_length > 0 && box_title[title_length - 1] == L' ') {
    --title_length;
  }
  box_title[title_length] = 0;
  box(nullptr, box_text, box_title, MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

// The line made of `parts` and a line feed, cut where it would not fit (no
// message comes near its size).
void make_line(line_text& line, std::initializer_list<const char*> parts) {
  size_t length = 0;
  for (const char* part : parts) {
    for (; *part != 0 && length + 2 < line_capacity; ++part) {
      line[length++] = *part;
    }
  }
  line[length++] = '\n';
  line[length] = 0;
}

// Writes the line to its stream, and shows it where the stream leads
// nowhere.
void tell(const line_text& line, std::FILE* stream, DWORD which) {
  std::fputs(line, stream);
  std::fflush(stream);
  show_where_no_one_reads(line, which);
}

}  // namespace

void fail_with_message(const char* text) {
  line_text line;
  make_line(line, {text});
  tell(line, stdout, STD_OUTPUT_HANDLE);
  std::exit(exit_status_launcher_failure);
}

void fail_with_system_error(const char* text, DWORD code) {
  // Never released: the process ends.
  const wchar_t* system_text = system_error_text(code, english_united_states);
  char number[decimal_text_capacity];
  write_decimal(static_cast<LONG>(code), number);
  narrow_text narrow;
  line_text line;
  make_line(line, {text, " ([Error ", number, "] ",
                   system_text != nullptr ? narrow_for_message(system_text, narrow) : missing_system_text, ")"});
  tell(line, stderr, STD_ERROR_HANDLE);
  std::exit(exit_status_launcher_failure);
}

void fail_open_for_writing(const wchar_t* path) {
  narrow_text narrow;
  line_text line;
  make_line(line, {"Error, failed to open '", narrow_for_message(path, narrow), "' for writing."});
  tell(line, stderr, STD_ERROR_HANDLE);
  std::exit(exit_status_launcher_failure);
}

void fail_folder_unfit(const wchar_t* folder, const char* reason) {
  narrow_text narrow;
  line_text line;
  make_line(line, {"Error, couldn't make a private directory in '", narrow_for_message(folder, narrow), "': ",
                   reason, "."});
  tell(line, stderr, STD_ERROR_HANDLE);
  std::exit(exit_status_launcher_failure);
}

void fail_spec_expansion(const wchar_t* spec) {
  narrow_text narrow;
  line_text line;
  make_line(line, {"Error, couldn't runtime expand spec '", narrow_for_message(spec, narrow), "'."});
  tell(line, stderr, STD_ERROR_HANDLE);
  std::abort();
}

void fail_text_does_not_fit() {
  std::exit(exit_status_launcher_failure);
}
