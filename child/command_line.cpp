#include "child/command_line.h"

#include <windows.h>

#include <cwchar>

#include "base/built_in_constants.h"
#include "child/argument_split.h"
#include "base/report.h"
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

namespace {

constexpr wchar_t folder_placeholder[] = L"{dir}";
constexpr size_t folder_placeholder_length = 5;

bool starts_with(const wchar_t* text, const wchar_t* end, const wchar_t* prefix, size_t prefix_length) {
  return static_cast<size_t>(end - text) >= prefix_length && std::wmemcmp(text, prefix, prefix_length) == 0;
}

// Whether the text of an argument as typed holds the placeholder or the
// escaped brace, the two things the launcher changes in it.
bool holds_placeholder(const wchar_t* begin, const wchar_t* end) {
  for (const wchar_t* unit = begin; unit != end; ++unit) {
    if (starts_with(unit, end, folder_placeholder, folder_placeholder_length) || starts_with(unit, end, L"{{", 2)) {
      return true;
    }
  }
  return false;
}

// `value` with "{dir}" as `folder` and "{{" as "{", into `expanded`.
void expand_placeholders(const wchar_t* value, const wchar_t* folder, child_command_line& expanded) {
  const wchar_t* end = value + std::wcslen(value);
  size_t length = 0;
  expanded[0] = 0;
  while (value != end) {
    if (starts_with(value, end, folder_placeholder, folder_placeholder_length)) {
      append_wide_text_at(expanded, length, folder, child_command_line_limit);
      value += folder_placeholder_length;
    } else {
      append_unit(expanded, length, *value);
      value += starts_with(value, end, L"{{", 2) ? 2 : 1;
    }
  }
}

void append_span(child_command_line& line, size_t& length, const wchar_t* begin, const wchar_t* end) {
  for (; begin != end; ++begin) {
    append_unit(line, length, *begin);
  }
}

// The fixed arguments as the packer's user typed them, quotes, blanks and
// all, but for an argument that names the folder: it is split as the
// system splits it, filled in and quoted anew, so that it reaches the child
// as one argument whatever the folder's path holds.
void append_fixed_arguments(child_command_line& line, size_t& length, command_line_scratch& scratch,
                            const wchar_t* folder) {
  const wchar_t* cursor = built_in_texts.fixed_arguments;
  for (;;) {
    const wchar_t* before = cursor;
    const wchar_t* raw_begin = nullptr;
    if (!next_argument(cursor, scratch.value, child_command_line_capacity, raw_begin)) {
      append_span(line, length, before, cursor);
      return;
    }
    append_span(line, length, before, raw_begin);
    if (!holds_placeholder(raw_begin, cursor)) {
      append_span(line, length, raw_begin, cursor);
      continue;
    }
    expand_placeholders(scratch.value, folder, scratch.expanded);
    append_child_argument(line, length, scratch.expanded);
  }
}

}  // namespace

void build_child_command_line(child_command_line& line, command_line_scratch& scratch, const wchar_t* launcher_path,
                              const wchar_t* folder) {
  line[0] = 0;
  size_t path_length = 0;
  if (!bounded_length(launcher_path, path_capacity, path_length) || path_length == 0) {
    fail_text_does_not_fit();
  }
  size_t length = 0;
  append_child_argument(line, length, launcher_path);
  if (built_in_texts.fixed_arguments[0] != 0) {
    append_unit(line, length, L' ');
    append_fixed_arguments(line, length, scratch, folder);
  }
  const wchar_t* cursor = skip_program_name(GetCommandLineW());
  const wchar_t* raw_begin = nullptr;
  while (next_argument(cursor, scratch.value, child_command_line_capacity, raw_begin)) {
    append_unit(line, length, L' ');
    append_child_argument(line, length, scratch.value);
  }
}
