/*
 * Converts paths between the form users write, the verbatim form and the kernel's form, inside the
 * caller's buffers. The native form is the verbatim one with a unit changed, so both share the
 * same capacity limit and failures. Dropping the prefix shifts the text down in place.
 */
#include "handles/verbatim_path.h"

#include <windows.h>

#include <cwchar>

namespace {

constexpr wchar_t verbatim_prefix[] = L"\\\\?\\";
constexpr wchar_t verbatim_unc_prefix[] = L"\\\\?\\UNC\\";

bool starts_with(const wchar_t* text, const wchar_t* start) {
  return std::wcsncmp(text, start, std::wcslen(start)) == 0;
}

}  // namespace

bool is_verbatim_or_device_path(const wchar_t* path) {
  return starts_with(path, verbatim_prefix) || starts_with(path, L"\\\\.\\");
}

// The full path is written behind room for the prefix "\\?\", then moved
// on for the longer one of a UNC path: no buffer beside the output's own.
bool make_verbatim_path(const wchar_t* path, wchar_t* output, size_t capacity) {
  output[0] = 0;
  if (is_verbatim_or_device_path(path)) {
    return append_if_it_fits(output, path, capacity);
  }
  const size_t prefix_length = std::wcslen(verbatim_prefix);
  // Keeps the subtraction below from wrapping round.
  if (capacity <= prefix_length + 1) {
    return false;
  }
  const DWORD room = capacity - prefix_length > MAXDWORD ? MAXDWORD : static_cast<DWORD>(capacity - prefix_length);
  wchar_t* full = output + prefix_length;
  const DWORD length = GetFullPathNameW(path, room, full, nullptr);
  // With too small a buffer the call returns the size needed, terminator included, hence `>=`.
  if (length == 0 || length >= room) {
    output[0] = 0;
    return false;
  }
  if (starts_with(full, L"\\\\")) {
    // "\\server\share" becomes "\\?\UNC\server\share".
    const size_t unc_length = std::wcslen(verbatim_unc_prefix);
    // "\\server\share" has 14 units: 8 + 14 - 2 = 20, so a capacity of 21 is needed.
    if (unc_length + length - 2 >= capacity) {
      output[0] = 0;
      return false;
    }
    // Source and destination overlap, two units apart; the prefix goes in afterwards, as its last
    // two units would overwrite the server name's start.
    std::wmemmove(output + unc_length, full + 2, length - 2 + 1);
    std::wmemcpy(output, verbatim_unc_prefix, unc_length);
    return true;
  }
  std::wmemcpy(output, verbatim_prefix, prefix_length);
  return true;
}

// "\\?\" and "\\.\" both stand for the kernel's "\??\": only the second unit differs.
bool make_native_path(const wchar_t* path, wchar_t* output, size_t capacity) {
  if (!make_verbatim_path(path, output, capacity)) {
    return false;
  }
  output[1] = L'?';
  return true;
}

void drop_verbatim_prefix(wchar_t* path) {
  // Tested first, because a UNC path also starts with the shorter prefix and would end up as
  // "UNC\s\h".
  if (starts_with(path, verbatim_unc_prefix)) {
    const size_t length = std::wcslen(path);
    const size_t dropped = std::wcslen(verbatim_unc_prefix) - 2;  // "\\" stays
    std::wmemmove(path + 2, path + 2 + dropped, length - 2 - dropped + 1);
  } else if (starts_with(path, verbatim_prefix)) {
    const size_t length = std::wcslen(path);
    const size_t dropped = std::wcslen(verbatim_prefix);
    std::wmemmove(path, path + dropped, length - dropped + 1);
  }
}
