#include "paths/verbatim_path.h"

#include <windows.h>

#include <cwchar>

#include "paths/wide_text.h"

namespace {

// Only the main thread makes verbatim paths: one for the target directory, one for the child.
wchar_t full_path[path_capacity];

bool starts_with(const wchar_t* text, const wchar_t* start) {
  return std::wcsncmp(text, start, std::wcslen(start)) == 0;
}

bool copy_after(wchar_t* output, size_t capacity, const wchar_t* prefix, const wchar_t* text) {
  const size_t prefix_length = std::wcslen(prefix);
  const size_t text_length = std::wcslen(text);
  if (prefix_length + text_length >= capacity) {
    return false;
  }
  std::wmemcpy(output, prefix, prefix_length);
  std::wmemcpy(output + prefix_length, text, text_length + 1);
  return true;
}

}  // namespace

bool is_verbatim_or_device_path(const wchar_t* path) {
  return starts_with(path, L"\\\\?\\") || starts_with(path, L"\\\\.\\");
}

bool make_verbatim_path(const wchar_t* path, wchar_t* output, size_t capacity) {
  output[0] = 0;
  if (is_verbatim_or_device_path(path)) {
    return copy_after(output, capacity, L"", path);
  }
  const DWORD length = GetFullPathNameW(path, path_capacity, full_path, nullptr);
  // A result that does not fit is reported as the size needed, so a length at or above the
  // capacity is a failure too.
  bool made = length != 0 && length < path_capacity;
  if (made) {
    if (starts_with(full_path, L"\\\\")) {
      // The two leading backslashes give way to the prefix: "\\server\share" becomes
      // "\\?\UNC\server\share".
      made = copy_after(output, capacity, L"\\\\?\\UNC\\", full_path + 2);
    } else {
      made = copy_after(output, capacity, L"\\\\?\\", full_path);
    }
  }
  if (!made) {
    output[0] = 0;
  }
  return made;
}

// "\\?\" and "\\.\" both stand for the kernel's "\??\": only the second unit differs.
bool make_native_path(const wchar_t* path, wchar_t* output, size_t capacity) {
  if (!make_verbatim_path(path, output, capacity)) {
    return false;
  }
  output[1] = L'?';
  return true;
}
