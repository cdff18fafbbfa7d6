#include "child/application_name.h"

#include <windows.h>

#include "paths/wide_text.h"

namespace {

// The longest target path, a "\\?\UNC\" prefix and the terminator.
constexpr size_t full_path_capacity = 4096;
constexpr size_t verbatim_capacity = full_path_capacity + 8;

wchar_t full_path[full_path_capacity];
wchar_t verbatim_path[verbatim_capacity];

bool starts_with(const wchar_t* text, const wchar_t* start) {
  for (; *start != 0; ++text, ++start) {
    if (*text != *start) {
      return false;
    }
  }
  return true;
}

}  // namespace

const wchar_t* child_application_name(const wchar_t* child_path) {
  if (wide_text_length(child_path, full_path_capacity) < MAX_PATH || starts_with(child_path, L"\\\\?\\") ||
      starts_with(child_path, L"\\\\.\\")) {
    return child_path;
  }
  // The verbatim form skips the system's normalising, so it gets the path
  // normalised already: "/" made "\", "." and ".." resolved.
  const DWORD length = GetFullPathNameW(child_path, full_path_capacity, full_path, nullptr);
  if (length == 0 || length >= full_path_capacity) {
    return child_path;
  }
  verbatim_path[0] = 0;
  if (starts_with(full_path, L"\\\\")) {
    append_wide_text(verbatim_path, L"\\\\?\\UNC\\");
    append_wide_text(verbatim_path, full_path + 2);
  } else {
    append_wide_text(verbatim_path, L"\\\\?\\");
    append_wide_text(verbatim_path, full_path);
  }
  return verbatim_path;
}
