#include "packer/io/windows_system.h"

#include <cstring>
#include <vector>

#include "packer/io/utf16.h"
#include "packer/packer_error.h"
#include "paths/native_calls.h"

namespace {

constexpr std::wstring_view verbatim_prefix = L"\\\\?\\";
constexpr std::wstring_view verbatim_unc_prefix = L"\\\\?\\UNC\\";
constexpr std::wstring_view device_prefix = L"\\\\.\\";
constexpr std::wstring_view native_prefix = L"\\??\\";

bool starts_with(std::wstring_view text, std::wstring_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

std::wstring full_path(const std::wstring& path) {
  const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) {
    return path;  // the call that takes it gives the reason
  }
  std::wstring full(needed, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  full.resize(length < needed ? length : 0);
  return full.empty() ? path : full;
}

}  // namespace

std::wstring system_path(const std::filesystem::path& path) {
  const std::wstring& text = path.native();
  if (starts_with(text, verbatim_prefix) || starts_with(text, device_prefix) || starts_with(text, native_prefix)) {
    return text;
  }
  const std::wstring full = full_path(text);
  if (starts_with(full, L"\\\\")) {
    return std::wstring(verbatim_unc_prefix) + full.substr(2);
  }
  return std::wstring(verbatim_prefix) + full;
}

std::wstring native_path(const std::filesystem::path& path) {
  std::wstring verbatim = system_path(path);
  if (starts_with(verbatim, verbatim_prefix)) {
    verbatim.replace(0, verbatim_prefix.size(), native_prefix);
  }
  return verbatim;
}

std::wstring plain_path(std::wstring path) {
  if (starts_with(path, verbatim_unc_prefix)) {
    return L"\\\\" + path.substr(verbatim_unc_prefix.size());
  }
  if (starts_with(path, verbatim_prefix)) {
    return path.substr(verbatim_prefix.size());
  }
  return path;
}

bool set_delete_on_close(HANDLE file, bool remove) {
  FILE_DISPOSITION_INFO disposition = {static_cast<BOOLEAN>(remove ? TRUE : FALSE)};
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != FALSE;
}

// FILE_RENAME_INFORMATION has the layout of FILE_RENAME_INFO, the name after
// it; kernel32's own FileRenameInfo is left aside, for Wine refuses it.
LONG rename_open_file(HANDLE file, HANDLE root, std::wstring_view name) {
  const size_t name_bytes = name.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + name_bytes);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = TRUE;
  rename->RootDirectory = root;
  rename->FileNameLength = static_cast<DWORD>(name_bytes);
  std::memcpy(rename->FileName, name.data(), name_bytes);
  IO_STATUS_BLOCK status_block = {};
  return NtSetInformationFile(file, &status_block, rename, static_cast<ULONG>(buffer.size()),
                              file_rename_information);
}

std::wstring wide_text(std::string_view utf8) {
  const std::u16string wide = utf8_to_utf16(utf8).value_or(u"\uFFFD");
  return std::wstring(wide.begin(), wide.end());
}

std::string utf8_text(std::wstring_view wide) {
  return utf16_to_utf8(std::u16string(wide.begin(), wide.end()));
}

std::string windows_error_text(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr, code, 0,
      reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring reason = length == 0 ? std::wstring() : std::wstring(text, length);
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
