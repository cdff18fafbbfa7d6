/*
 * Expands templates with variables in braces into a fixed buffer. expand_path_spec reads the spec
 * unit by unit: literals are copied, a name is collected after "{", and at "}" it is looked up in
 * a table and append_variable writes its value behind the text so far. PROGRAM_BASE calls back
 * into expand_path_spec to get the program's path. Helpers such as append_temp_folder find their
 * place by the terminator, so the output has to stay terminated after each step.
 */
#include "paths/path_spec.h"

#include <windows.h>
#include <shlobj.h>

#include <cstdlib>

#include "text/decimal_text.h"
#include "base/built_in_constants.h"
#include "paths/narrow_text.h"
#include "paths/shell_folder.h"
#include "paths/wide_text.h"

namespace {

constexpr size_t name_capacity = 1024;

enum class variable { temp, program, program_base, pid, home, cache_dir, company, product, version, time };

struct variable_name {
  const wchar_t* name;
  variable value;
};

// In the order in which a closed name is compared with them.
constexpr variable_name variable_names[] = {
    {L"TEMP", variable::temp},       {L"PROGRAM", variable::program},
    {L"PROGRAM_BASE", variable::program_base}, {L"PID", variable::pid},
    {L"HOME", variable::home},       {L"CACHE_DIR", variable::cache_dir},
    {L"COMPANY", variable::company}, {L"PRODUCT", variable::product},
    {L"VERSION", variable::version}, {L"TIME", variable::time},
};

wchar_t lower_ascii_letter(wchar_t unit) {
  return unit >= L'A' && unit <= L'Z' ? static_cast<wchar_t>(unit - L'A' + L'a') : unit;
}

bool equal_ignoring_ascii_case(const wchar_t* left, const wchar_t* right) {
  for (; *left != 0 && *right != 0; ++left, ++right) {
    if (lower_ascii_letter(*left) != lower_ascii_letter(*right)) {
      return false;
    }
  }
  // Both must end together, or "PROGRAM" would match "PROGRAM_BASE".
  return *left == 0 && *right == 0;
}

bool find_variable(const wchar_t* name, variable& found) {
  for (const variable_name& candidate : variable_names) {
    if (equal_ignoring_ascii_case(name, candidate.name)) {
      found = candidate.value;
      return true;
    }
  }
  return false;
}

// The temp folder is written straight into the output. A failed call or a
// folder that does not fit fails the expansion: going on without it would
// leave a target directory relative to wherever the launcher was started.
bool append_temp_folder(wchar_t* output, size_t capacity) {
  const size_t length = wide_text_length(output, capacity);
  const size_t remaining = capacity - length;
  const DWORD room = remaining > MAXDWORD ? MAXDWORD : static_cast<DWORD>(remaining);
  const DWORD written = GetTempPathW(room, output + length);
  // On success the call returns the length without the terminator, otherwise the size needed with
  // it. With room for 10, a folder of 9 units returns 9 and passes; one of 10 returns 11 and
  // fails.
  if (written == 0 || written >= room) {
    // Cuts off whatever the call wrote, so the earlier text remains as it was.
    output[length] = 0;
    return false;
  }
  return true;
}

void append_program(wchar_t* output, size_t capacity) {
  if (__wargv != nullptr && __wargv[0] != nullptr) {
    append_wide_text(output, __wargv[0], capacity);
  }
}

bool append_program_base(wchar_t* output, size_t capacity) {
  const size_t length = wide_text_length(output, capacity);
  // The free tail of the output serves as a buffer of its own. The nested call empties it from its
  // first unit, which leaves the text before it untouched.
  wchar_t* program = output + length;
  if (!expand_path_spec(program, L"{PROGRAM}", capacity - length)) {
    return false;
  }
  const size_t program_length = wide_text_length(program, capacity - length);
  // "C:\a\app.EXE" becomes "C:\a\app"; another extension stays.
  if (program_length >= 4 && equal_ignoring_ascii_case(program + program_length - 4, L".exe")) {
    program[program_length - 4] = 0;
  }
  return true;
}

void append_system_time(wchar_t* output, size_t capacity) {
  FILETIME now = {};
  GetSystemTimeAsFileTime(&now);
  // The clock counts 100-nanosecond steps in two 32-bit halves. Expanding the same spec again
  // later can give another name, so a caller that needs the same path must keep the first result.
  const unsigned long long intervals =
      (static_cast<unsigned long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  char text[decimal_text_capacity];
  write_decimal(static_cast<long long>(intervals), text);
  append_narrow_text(output, text, capacity);
}

bool append_variable(wchar_t* output, variable value, size_t capacity) {
  switch (value) {
    case variable::temp: return append_temp_folder(output, capacity);
    case variable::program: append_program(output, capacity); return true;
    case variable::program_base: return append_program_base(output, capacity);
    case variable::pid: append_process_id(output, capacity); return true;
    case variable::home: return append_shell_folder(output, CSIDL_PROFILE, capacity);
    case variable::cache_dir: return append_shell_folder(output, CSIDL_LOCAL_APPDATA, capacity);
    case variable::company: append_wide_text(output, built_in_texts.company, capacity); return true;
    case variable::product: append_wide_text(output, built_in_texts.product, capacity); return true;
    case variable::version: append_wide_text(output, built_in_texts.version, capacity); return true;
    case variable::time: append_system_time(output, capacity); return true;
  }
  return false;
}

// These folders can end in "\", as the temp folder does, and specs write their own after the
// variable: "C:\T\" is trimmed so that "{TEMP}\x" gives "C:\T\x" with a single backslash.
bool drops_trailing_backslashes(variable value) {
  return value == variable::temp || value == variable::home || value == variable::cache_dir;
}

}  // namespace

bool expand_path_spec(wchar_t* output, const wchar_t* spec, size_t capacity) {
  output[0] = 0;
  size_t length = 0;
  wchar_t name[name_capacity] = {};
  size_t name_length = 0;
  bool name_open = false;
  // A name longer than the buffer can be none of the ten; it stays open so
  // that its "}" fails the expansion like any other unknown name.
  bool name_too_long = false;

  for (; *spec != 0; ++spec) {
    const wchar_t unit = *spec;
    // A second "{" starts the name over and drops what was collected: "{AB{PID}" expands just PID.
    if (unit == L'{') {
      name_open = true;
      name_length = 0;
      name_too_long = false;
    } else if (unit == L'}') {
      if (!name_open) {
        return false;
      }
      name_open = false;
      // At most 1023 units are collected, so the terminator fits.
      name[name_length] = 0;
      variable value;
      if (name_too_long || !find_variable(name, value) || !append_variable(output, value, capacity)) {
        return false;
      }
      // The value was written without updating `length`; the next literal would overwrite it if
      // this were not measured again.
      length = wide_text_length(output, capacity);
      if (drops_trailing_backslashes(value)) {
        while (length > 0 && output[length - 1] == L'\\') {
          --length;
          output[length] = 0;
        }
      }
    } else if (name_open) {
      if (name_length + 1 < name_capacity) {
        name[name_length++] = unit;
      } else {
        name_too_long = true;
      }
    } else {
      // One unit is kept for the terminator: a capacity of 4 takes 3 literals.
      if (length + 1 >= capacity) {
        return false;
      }
      output[length++] = unit;
      output[length] = 0;
    }
  }
  return true;
}
