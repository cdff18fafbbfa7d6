#include "child/command_line.h"

#include <windows.h>

#include <cwchar>

#include "launcher/built_in_constants.h"
#include "launcher/report.h"
#include "paths/system32.h"
#include "paths/wide_text.h"

wchar_t child_command_line[child_command_line_capacity];

namespace {

constexpr wchar_t quote_triggers[] = L" \t\n\v\"";

// One more unit than a path buffer: a path that fills this one is longer
// than the command line's argument 0 may be, and the end of one that fits
// is told by its terminator.
constexpr size_t own_module_path_capacity = path_capacity + 1;
wchar_t own_module_path[own_module_path_capacity];

void append_unit(size_t& length, wchar_t unit) {
  append_wide_unit_at(child_command_line, length, unit, child_command_line_limit);
}

void append_backslashes(size_t& length, size_t count) {
  for (; count > 0; --count) {
    append_unit(length, L'\\');
  }
}

// The inverse of the system's splitting: backslashes are doubled only before
// a quote of the argument or before the closing quote, and a quote of the
// argument gets one backslash more.
void append_quoted(size_t& length, const wchar_t* argument) {
  append_unit(length, L'"');
  for (;;) {
    size_t backslashes = 0;
    while (*argument == L'\\') {
      ++backslashes;
      ++argument;
    }
    if (*argument == 0) {
      append_backslashes(length, 2 * backslashes);
      append_unit(length, L'"');
      return;
    }
    if (*argument == L'"') {
      append_backslashes(length, 2 * backslashes + 1);
    } else {
      append_backslashes(length, backslashes);
    }
    append_unit(length, *argument);
    ++argument;
  }
}

}  // namespace

// An empty argument is written as "", or the child would never see it.
void append_child_argument(size_t& length, const wchar_t* argument) {
  if (*argument != 0 && std::wcspbrk(argument, quote_triggers) == nullptr) {
    append_wide_text_at(child_command_line, length, argument, child_command_line_limit);
  } else {
    append_quoted(length, argument);
  }
}

const wchar_t* get_own_module_path() {
  if (own_module_path[0] == 0) {
    const DWORD length = GetModuleFileNameW(nullptr, own_module_path, own_module_path_capacity);
    // A path that filled the buffer was cut short.
    if (length >= own_module_path_capacity) {
      fail_text_does_not_fit();
    }
  }
  return own_module_path;
}

wchar_t* build_child_command_line() {
  using split_call = LPWSTR*(WINAPI*)(LPCWSTR, int*);
  const auto split = reinterpret_cast<split_call>(system32_procedure(L"shell32.dll", "CommandLineToArgvW"));
  int count = 0;
  LPWSTR* arguments = split != nullptr ? split(GetCommandLineW(), &count) : nullptr;
  // The split fails only when the system is out of memory (or has no
  // shell32): the child cannot be started then, and it is told as such.
  if (arguments == nullptr) {
    fail_with_system_error("Error, couldn't launch child", GetLastError());
  }
  child_command_line[0] = 0;

  const wchar_t* launcher_path = get_own_module_path();
  size_t path_length = 0;
  if (!bounded_length(launcher_path, path_capacity, path_length) || path_length == 0) {
    fail_text_does_not_fit();
  }
  arguments[0] = const_cast<wchar_t*>(launcher_path);

  size_t length = 0;
  append_child_argument(length, arguments[0]);
  // The fixed arguments go as the packer's user typed them, quotes and all.
  if (built_in_texts.fixed_arguments[0] != 0) {
    append_unit(length, L' ');
    append_wide_text_at(child_command_line, length, built_in_texts.fixed_arguments, child_command_line_limit);
  }
  for (int index = 1; index < count; ++index) {
    append_unit(length, L' ');
    append_child_argument(length, arguments[index]);
  }
  return child_command_line;
}
