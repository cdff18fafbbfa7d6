#include <windows.h>

#include "packer/archive/entry_names.h"

extern "C" WCHAR NTAPI RtlUpcaseUnicodeChar(WCHAR character);

// The system's own upper-case mapping, the one its file systems compare
// names by (NTFS keeps a copy of it on the volume).
std::u16string windows_name_key(std::u16string_view name) {
  std::u16string key(name);
  for (char16_t& unit : key) {
    const bool surrogate = unit >= 0xD800 && unit <= 0xDFFF;
    if (!surrogate) {
      unit = static_cast<char16_t>(RtlUpcaseUnicodeChar(static_cast<WCHAR>(unit)));
    }
  }
  return key;
}
