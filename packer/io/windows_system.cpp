/*
 * Bridges the packer's strings and paths and the Windows calls. system_path turns a path into its
 * verbatim form, and native_path and plain_path derive the kernel's and the user's forms from a
 * verbatim one. The error functions build on one another: a native status becomes a Win32 code,
 * the code becomes a text, and the text goes into a packer_error.
 */
#include "packer/io/windows_system.h"

#include <algorithm>
#include <cwchar>
#include <vector>

#include "text/error_text.h"
#include "handles/verbatim_path.h"
#include "packer/io/utf16.h"
#include "packer/packer_error.h"

namespace {

constexpr std::wstring_view native_prefix = L"\\??\\";

// Room for the verbatim form of `path` made full: its full length, which
// the current directory may make longer than the path, and the prefix.
size_t verbatim_room(const std::wstring& path) {
  // Without a buffer the call gives the size needed, terminator included, or 0 on failure; the
  // path's own length then serves as the minimum.
  const DWORD full = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  return std::max<size_t>(full, path.size() + 1) + (verbatim_path_capacity - path_capacity);
}

}  // namespace

std::wstring system_path(const std::filesystem::path& path) {
  const std::wstring& text = path.native();
  if (text.rfind(native_prefix, 0) == 0) {
    return text;
  }
  std::vector<wchar_t> verbatim(verbatim_room(text));
  if (!make_verbatim_path(text.c_str(), verbatim.data(), verbatim.size())) {
    return text;  // the call that takes it gives the reason
  }
  return verbatim.data();
}

std::wstring native_path(const std::filesystem::path& path) {
  std::wstring verbatim = system_path(path);
  if (verbatim.rfind(L"\\\\?\\", 0) == 0) {
    verbatim[1] = L'?';
  }
  return verbatim;
}

std::wstring plain_path(std::wstring path) {
  drop_verbatim_prefix(path.data());
  // The prefix is dropped inside the buffer, which leaves the string's length unchanged, so it is
  // cut at the new terminating zero.
  path.resize(std::wcslen(path.c_str()));
  return path;
}

std::wstring wide_text(std::string_view utf8) {
  // Ill-formed input becomes a single U+FFFD for the whole text, not one for each bad byte.
  const std::u16string wide = utf8_to_utf16(utf8).value_or(u"\uFFFD");
  return std::wstring(wide.begin(), wide.end());
}

std::string utf8_text(std::wstring_view wide) {
  return utf16_to_utf8(std::u16string(wide.begin(), wide.end()));
}

std::string windows_error_text(DWORD code) {
  wchar_t* text = system_error_text(code, 0);
  std::wstring reason = text != nullptr ? std::wstring(text) : std::wstring();
  // Freed only after the copy above; LocalFree accepts null.
  LocalFree(text);
  while (!reason.empty() && (reason.back() == L'\n' || reason.back() == L'\r' || reason.back() == L' ' ||
                             reason.back() == L'.')) {
    reason.pop_back();
  }
  return reason.empty() ? "system error " + std::to_string(code) : utf8_text(reason);
}

void throw_windows_error(const std::string& what, DWORD code) {
  throw packer_error(what + ": " + windows_error_text(code));
}

void throw_native_error(const std::string& what, LONG status) {
  throw_windows_error(what, RtlNtStatusToDosError(status));
}
