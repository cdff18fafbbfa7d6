#include "child/command_line.h"

#include <windows.h>

#include <cwchar>

#include "base/built_in_constants.h"
#include "base/report.h"
#include "base/system32.h"
#include "paths/wide_text.h"

namespace {

constexpr wchar_t quote_triggers[] = L" \t\n\v\"";

void append_unit(child_command_line& line, size_t& length, wchar_t unit) {
  append_wide_unit_at(line, length, unit, child_command_line_limit);
}

void append_backslashes(child_command_line& line, size_t& length, size_t count) {
  for (; count > 0; --count) {
    append_unit(line, length, L'\\');
  }
}

// The inverse of the system's splitting: backslashes are doubled only before
// a quote of the argument or before the closing quote, and a quote of the
// argument gets one backslash more.
void append_quoted(child_command_line& line, size_t& length, const wchar_t* argument) {
  append_unit(line, length, L'"');
  for (;;) {
    size_t backslashes = 0;
    while (*argument == L'\\') {
      ++backslashes;
      ++argument;
    }
    if (*argument == 0) {
      append_backslashes(line, length, 2 * backslashes);
      append_unit(line, length, L'"');
      return;
    }
    if (*argument == L'"') {
      append_backslashes(line, length, 2 * backslashes + 1);
    } else {
      append_backslashes(line, length, backslashes);
    }
    append_unit(line, length, *argument);
    ++argument;
  }
}

}  // namespace

// An empty argument is written as "", or the child would never see it.
void append_child_argument(child_command_line& line, size_t& length, const wchar_t* argument) {
  if (*argument != 0 && std::wcspbrk(argument, quote_triggers) == nullptr) {
    append_wide_text_at(line, length, argument, child_command_line_limit);
  } else {
    append_quoted(line, length, argument);
  }
}

const wchar_t* get_own_module_path(own_module_path& path) {
  if (path[0] == 0) {
    const DWORD length = GetModuleFileNameW(nullptr, path, own_module_path_capacity);
    // A path that filled the buffer was cut short.
    if (length >= own_module_path_capacity) {
      fail_text_does_not_fit();
    }
  }
  return path;
}

void build_child_command_line(child_command_line& line, const wchar_t* launcher_path) {
  using split_call = LPWSTR*(WINAPI*)(LPCWSTR, int*);
  const auto split = reinterpret_cast<split_call>(system32_procedure(L"shell32.dll", "CommandLineToArgvW"));
  int count = 0;
  LPWSTR* arguments = split != nullptr ? split(GetCommandLineW(), &count) : nullptr;
  // The split fails only when the system is out of memory (or has no
  // shell32): the child cannot be started then, and it is told as such.
  if (arguments == nullptr) {
    fail_with_system_error("Error, couldn't launch child", GetLastError());
  }
  line[0] = 0;
  size_t path_length = 0;
  if (!bounded_length(launcher_path, path_capacity, path_length) || path_length == 0) {
    fail_text_does_not_fit();
  }
  arguments[0] = const_cast<wchar_t*>(launcher_path);

  size_t length = 0;
  append_child_argument(line, length, arguments[0]);
  // The fixed arguments go as the packer's user typed them, quotes and all.
  if (built_in_texts.fixed_arguments[0] != 0) {
    append_unit(line, length, L' ');
    append_wide_text_at(line, length, built_in_texts.fixed_arguments, child_command_line_limit);
  }
  for (int index = 1; index < count; ++index) {
    append_unit(line, length, L' ');
    append_child_argument(line, length, arguments[index]);
  }
}
