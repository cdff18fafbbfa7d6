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

// A message with a path, a system text and their frame; paths and specs of
// the launcher hold at most 4095 units. Each failure makes its own, on the
// stack of the thread that fails.
constexpr size_t line_capacity = 3 * path_capacity;
using line_text = char[line_capacity];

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

// One piece of a failure's message: 8-bit text, or UTF-16 text (a path, the
// system's text), which the line narrows and the box keeps whole.
struct message_part {
  const char* text = nullptr;
  const wchar_t* wide = nullptr;
  bool from_system = false;  // its "%1" is filled in and its line ends dropped in the box
};

using box_text = wchar_t[line_capacity];

void add_unit(box_text& box, size_t& length, wchar_t unit) {
  if (length + 1 < line_capacity) {
    box[length++] = unit;
    box[length] = 0;
  }
}

void add_wide(box_text& box, size_t& length, const wchar_t* text) {
  for (; *text != 0; ++text) {
    add_unit(box, length, *text);
  }
}

void add_narrow(box_text& box, size_t& length, const char* text) {
  for (; *text != 0; ++text) {
    add_unit(box, length, static_cast<unsigned char>(*text));
  }
}

// The length of the product's name as the version block gives it, without
// the padding the packer adds.
size_t product_length() {
  size_t units = 0;
  for (; units < built_in_texts_layout::product_units && built_in_texts.product[units] != 0; ++units) {
  }
  while (units > 0 && built_in_texts.product[units - 1] == L' ') {
    --units;
  }
  return units;
}

void add_product(box_text& box, size_t& length) {
  for (size_t index = 0, units = product_length(); index < units; ++index) {
    add_unit(box, length, built_in_texts.product[index]);
  }
}

// Stands for the product's name in the lines of what to do.
constexpr char product_mark = '@';

// What to do, in a line that names the product.
void add_advice(box_text& box, size_t& length, const char* advice) {
  for (; *advice != 0; ++advice) {
    if (*advice == product_mark) {
      add_product(box, length);
    } else {
      add_unit(box, length, static_cast<unsigned char>(*advice));
    }
  }
}

const char* advice_for(remedy what) {
  switch (what) {
    case remedy::get_again:
      return "This copy of @ is damaged or incomplete. Download or copy @ again, then start it.";
    case remedy::free_memory:
      return "@ ran out of memory as it started. Close other programs, then start @ again.";
    case remedy::temp_folder:
      return "@ could not write its files into the temporary folder. Make sure that the TEMP variable names "
             "a folder you can write to and that its disk has room, then start @ again.";
    case remedy::local_folder:
      return "@, run as administrator, needs a temporary folder on a local NTFS drive. Make the TEMP variable "
             "name one, then start @ again.";
    case remedy::start_again:
      break;
  }
  return "Start @ again. If this happens again, get a new copy of @.";
}

// The box: the line (its system text with "%1" as `subject`, its line ends
// dropped), an empty line, and what to do. user32 is loaded only now, from
// System32, so that no start pays for it; and only when the line has
// nowhere else to go and someone can answer the box: never for a process
// without an interactive window station (a service, a scheduled task),
// which would wait there for good.
void show_where_no_one_reads(const message_part* parts, size_t count, DWORD which, const wchar_t* subject,
                             const char* advice, const char* machine) {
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
  box_text text = {};
  size_t length = 0;
  for (size_t index = 0; index < count; ++index) {
    const message_part& part = parts[index];
    if (part.text != nullptr) {
      add_narrow(text, length, part.text);
      continue;
    }
    for (const wchar_t* unit = part.wide; *unit != 0; ++unit) {
      if (part.from_system && unit[0] == L'%' && unit[1] == L'1') {
        if (subject != nullptr) {
          add_wide(text, length, subject);
        } else {
          add_product(text, length);
        }
        ++unit;
      } else if (!part.from_system || (*unit != L'\r' && *unit != L'\n')) {
        add_unit(text, length, *unit);
      }
    }
  }
  add_wide(text, length, L"\n\n");
  if (machine != nullptr) {
    add_wide(text, length, subject);
    add_advice(text, length, ", the program inside @, is made for ");
    add_narrow(text, length, machine);
    add_advice(text, length, " computers, which this computer cannot run. Get the @ made for this computer.");
  } else {
    add_advice(text, length, advice);
  }
  wchar_t title[built_in_texts_layout::product_units + 1] = {};
  for (size_t index = 0, units = product_length(); index < units; ++index) {
    title[index] = built_in_texts.product[index];
  }
  box(nullptr, text, title, MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

// The line made of `parts` and a line feed, cut where it would not fit (no
// message comes near its size). The runtime's "C" locale cannot write a
// unit above 255 and would end the line there, so such a unit is written as
// "?"; every other unit is the byte of the same value.
void make_line(line_text& line, const message_part* parts, size_t count) {
  size_t length = 0;
  for (size_t index = 0; index < count; ++index) {
    if (parts[index].text != nullptr) {
      for (const char* unit = parts[index].text; *unit != 0 && length + 2 < line_capacity; ++unit) {
        line[length++] = *unit;
      }
    } else {
      for (const wchar_t* unit = parts[index].wide; *unit != 0 && length + 2 < line_capacity; ++unit) {
        line[length++] = *unit < 256 ? static_cast<char>(*unit) : '?';
      }
    }
  }
  line[length++] = '\n';
  line[length] = 0;
}

struct failure_help {
  const char* advice;
  const wchar_t* subject = nullptr;  // what fills "%1"; null: the product's name
  const char* machine = nullptr;
};

// Writes the line to its stream, and shows the failure where the stream
// leads nowhere.
void tell(std::initializer_list<message_part> parts, std::FILE* stream, DWORD which, const failure_help& help) {
  line_text line;
  make_line(line, parts.begin(), parts.size());
  std::fputs(line, stream);
  std::fflush(stream);
  show_where_no_one_reads(parts.begin(), parts.size(), which, help.subject, help.advice, help.machine);
}

// Never released: the process ends.
const wchar_t* system_text_of(DWORD code) {
  static const wchar_t missing[] = L"Unknown error.\r\n";
  const wchar_t* text = system_error_text(code, english_united_states);
  return text != nullptr ? text : missing;
}

[[noreturn]] void fail_with_code(const char* text, DWORD code, const failure_help& help) {
  char number[decimal_text_capacity];
  write_decimal(static_cast<LONG>(code), number);
  message_part system_text;
  system_text.wide = system_text_of(code);
  system_text.from_system = true;
  tell({{text}, {" ([Error "}, {number}, {"] "}, system_text, {")"}}, stderr, STD_ERROR_HANDLE, help);
  std::exit(exit_status_launcher_failure);
}

// Codes of winerror.h that mingw-w64's headers give only to newer targets.
constexpr DWORD elevation_required = 740;
constexpr DWORD virus_infected = 225;
constexpr DWORD virus_deleted = 226;

const char* advice_for_start(DWORD code) {
  switch (code) {
    // An image of a machine this computer runs, which Windows still refuses.
    case ERROR_BAD_EXE_FORMAT:
    case ERROR_EXE_MACHINE_TYPE_MISMATCH:
      return advice_for(remedy::get_again);
    case elevation_required:
      return "@ must run as administrator: right-click it and choose \"Run as administrator\".";
    case ERROR_ACCESS_DENIED:
    case virus_infected:
    case virus_deleted:
      return "Windows refused to start the program inside @; security software may have blocked it.";
    default:
      return advice_for(remedy::start_again);
  }
}

}  // namespace

void fail_with_message(const char* text, remedy what) {
  tell({{text}}, stdout, STD_OUTPUT_HANDLE, {advice_for(what)});
  std::exit(exit_status_launcher_failure);
}

void fail_with_system_error(const char* text, DWORD code, remedy what) {
  fail_with_code(text, code, {advice_for(what)});
}

void fail_child_start(const char* text, DWORD code, const wchar_t* program, const char* machine) {
  const wchar_t* name = program;
  for (const wchar_t* unit = program; *unit != 0; ++unit) {
    if (*unit == L'\\' || *unit == L'/') {
      name = unit + 1;
    }
  }
  fail_with_code(text, code, {advice_for_start(code), *name != 0 ? name : nullptr, machine});
}

void fail_open_for_writing(const wchar_t* path) {
  message_part shown_path;
  shown_path.wide = path;
  tell({{"Error, failed to open '"}, shown_path, {"' for writing."}}, stderr, STD_ERROR_HANDLE,
       {advice_for(remedy::temp_folder)});
  std::exit(exit_status_launcher_failure);
}

void fail_folder_unfit(const wchar_t* folder, const char* reason) {
  message_part shown_folder;
  shown_folder.wide = folder;
  tell({{"Error, couldn't make a private directory in '"}, shown_folder, {"': "}, {reason}, {"."}}, stderr,
       STD_ERROR_HANDLE, {advice_for(remedy::local_folder)});
  std::exit(exit_status_launcher_failure);
}

void fail_spec_expansion(const wchar_t* spec) {
  message_part shown_spec;
  shown_spec.wide = spec;
  tell({{"Error, couldn't runtime expand spec '"}, shown_spec, {"'."}}, stderr, STD_ERROR_HANDLE,
       {advice_for(remedy::temp_folder)});
  std::abort();
}

void fail_text_does_not_fit() {
  std::exit(exit_status_launcher_failure);
}
