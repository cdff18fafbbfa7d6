#pragma once
#include <cstddef>

// Whether an entry name names a plain file inside the target directory, and
// nothing else. Refused: a name starting with "\" or "/" (absolute, UNC,
// "\\?\", "\\.\"), any ":" (drive letters, alternate data streams), an empty
// component, a component ending in "." or " " (Windows strips those, so "..."
// would vanish and ".. " would become ".."), and a reserved device name as a
// component, with or without an extension, in any letter case.
// Shared by the launcher (wchar_t) and the packer (char16_t).
namespace entry_name_rules {

template <typename Unit>
constexpr Unit upper_ascii_letter(Unit unit) {
  return unit >= 'a' && unit <= 'z' ? static_cast<Unit>(unit - 'a' + 'A') : unit;
}

// Device names are matched on the part before the first "." with trailing
// spaces dropped, as Windows matches them.
template <typename Unit>
constexpr bool is_reserved_device_name(const Unit* component, size_t length) {
  size_t base = 0;
  while (base < length && component[base] != '.') {
    ++base;
  }
  while (base > 0 && component[base - 1] == ' ') {
    --base;
  }
  constexpr const char* plain_names[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* name : plain_names) {
    size_t index = 0;
    while (name[index] != 0 && index < base && upper_ascii_letter(component[index]) == name[index]) {
      ++index;
    }
    if (name[index] == 0 && index == base) {
      return true;
    }
  }
  // COM1 to COM9 and LPT1 to LPT9; Windows also reserves the superscript
  // digits 1, 2 and 3 there.
  if (base != 4) {
    return false;
  }
  const bool com = upper_ascii_letter(component[0]) == 'C' && upper_ascii_letter(component[1]) == 'O' &&
                   upper_ascii_letter(component[2]) == 'M';
  const bool lpt = upper_ascii_letter(component[0]) == 'L' && upper_ascii_letter(component[1]) == 'P' &&
                   upper_ascii_letter(component[2]) == 'T';
  const Unit digit = component[3];
  const bool port_digit = (digit >= '1' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
  return (com || lpt) && port_digit;
}

}  // namespace entry_name_rules

enum class entry_name_fault {
  none,
  rooted,                  // starts with "\" or "/"
  colon,                   // drive letter or alternate data stream
  empty_component,         // "a\\b", a trailing "\"
  dot_or_space_at_end,     // ".", "..", "a."
  device_name,             // CON, nul.txt, COM1
};

template <typename Unit>
constexpr entry_name_fault entry_name_fault_of(const Unit* name) {
  using entry_name_rules::is_reserved_device_name;
  if (name[0] == '\\' || name[0] == '/') {
    return entry_name_fault::rooted;
  }
  size_t start = 0;
  for (size_t index = 0;; ++index) {
    const Unit unit = name[index];
    if (unit == ':') {
      return entry_name_fault::colon;
    }
    if (unit == 0 || unit == '\\' || unit == '/') {
      const size_t length = index - start;
      if (length == 0) {
        return entry_name_fault::empty_component;
      }
      const Unit last = name[index - 1];
      if (last == '.' || last == ' ') {
        return entry_name_fault::dot_or_space_at_end;
      }
      if (is_reserved_device_name(name + start, length)) {
        return entry_name_fault::device_name;
      }
      if (unit == 0) {
        return entry_name_fault::none;
      }
      start = index + 1;
    }
  }
}

template <typename Unit>
constexpr bool is_safe_entry_name(const Unit* name) {
  return entry_name_fault_of(name) == entry_name_fault::none;
}
