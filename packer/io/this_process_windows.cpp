/*
 * Asks the system's wide-character calls for arguments, environment and program path, and retries
 * with a larger buffer where a result does not fit.
 */
#include <windows.h>
#include <shellapi.h>

#include "packer/io/this_process.h"
#include "packer/io/windows_system.h"
#include "packer/packer_error.h"

// The C runtime's argv is in the ANSI code page; the system's own command
// line holds every character.
std::vector<std::string> command_line_arguments(int, char**) {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr) {
    throw_windows_error("cannot read the command line", GetLastError());
  }
  std::vector<std::string> result;
  for (int index = 1; index < count; ++index) {
    result.push_back(utf8_text(arguments[index]));
  }
  // The array and its strings are one allocation, freed together once the copies are made.
  LocalFree(arguments);
  return result;
}

std::optional<std::string> environment_variable(const char* name) {
  const std::wstring wide_name = wide_text(name);
  std::wstring value(64, L'\0');
  for (;;) {
    // An empty value also gives length 0, so the last error is cleared first to keep an old code
    // from passing for this call's.
    SetLastError(ERROR_SUCCESS);
    const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
      return std::nullopt;
    }
    // A length that fits leaves out the terminating zero; one that does not fit is the size
    // needed, with it. A value of 100 characters gives 101 first, then 100.
    if (length < value.size()) {
      value.resize(length);
      return utf8_text(value);
    }
    value.resize(length);
  }
}

std::filesystem::path own_program_path() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) {
      throw_windows_error("cannot find the packer's own location", GetLastError());
    }
    if (length < path.size()) {
      path.resize(length);
      return std::filesystem::path(plain_path(path));
    }
    // A cut-off path reports only the buffer's size, not the size needed, so the buffer doubles:
    // 260, 520, 1040.
    path.resize(path.size() * 2);
  }
}
