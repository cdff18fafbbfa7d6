#include "tests/windows/support/linux_commands.h"

#include <windows.h>

#include <cstdlib>
#include <stdexcept>

#include "tests/windows/support/process.h"

namespace {

std::wstring unix_path(const std::wstring& path) {
  if (path.rfind(L"Z:\\", 0) != 0) {
    throw std::runtime_error("a Linux link needs paths on drive Z:");
  }
  std::wstring result = path.substr(2);
  for (wchar_t& unit : result) {
    unit = unit == L'\\' ? L'/' : unit;
  }
  return result;
}

}  // namespace

std::wstring on_drive_z(const std::wstring& path) {
  if (path.rfind(L"Z:\\", 0) == 0) {
    return path;
  }
  using unix_name_call = char* (*)(const wchar_t*);
  const auto unix_file_name = reinterpret_cast<unix_name_call>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  char* name = unix_file_name != nullptr ? unix_file_name(path.c_str()) : nullptr;
  if (name == nullptr) {
    throw std::runtime_error("Wine gives no Linux path for this path");
  }
  std::wstring result = L"Z:";
  for (const char* unit = name; *unit != 0; ++unit) {
    result += *unit == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(*unit));
  }
  HeapFree(GetProcessHeap(), 0, name);
  return result;
}

// Under load Wine now and then fails to start a program (a Linux one
// included); the link is made again then, a few times.
void make_linux_link(const std::wstring& target, const std::wstring& link) {
  process_options options;
  options.application = L"Z:\\bin\\ln";
  options.command_line = quote_command_line({L"ln", L"-s", unix_path(target), unix_path(link)});
  for (int attempt = 0; attempt < 5; ++attempt) {
    try {
      run_process(options);
    } catch (const std::runtime_error&) {
    }
    if (GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES) {
      return;
    }
    Sleep(100);
  }
  throw std::runtime_error("ln made no link");
}

void remove_with_linux_rm(const std::wstring& path) {
  process_options options;
  options.application = L"Z:\\bin\\rm";
  options.command_line = quote_command_line({L"rm", L"-rf", L"--", unix_path(path)});
  run_process(options);
}
