#include "tests/windows/support/linux_commands.h"

#include <windows.h>

#include <cstdlib>
#include <stdexcept>

#include "tests/windows/support/platform.h"
#include "tests/windows/support/process.h"
#include "tests/windows/support/scratch_directory.h"

std::wstring linux_path(const std::wstring& path) {
  std::wstring result = on_drive_z(path).substr(2);
  for (wchar_t& unit : result) {
    unit = unit == L'\\' ? L'/' : unit;
  }
  return result;
}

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
  options.command_line = quote_command_line({L"ln", L"-s", linux_path(target), linux_path(link)});
  for (int attempt = 0; attempt < 5; ++attempt) {
    bool made = false;
    try {
      made = run_process(options).exit_code == 0;
    } catch (const std::runtime_error&) {
    }
    // A link to nothing shows no attributes; ln's status tells of it.
    if (made || GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES) {
      return;
    }
    Sleep(100);
  }
  throw std::runtime_error("ln made no link");
}

void remove_with_linux_rm(const std::wstring& path) {
  process_options options;
  options.application = L"Z:\\bin\\rm";
  options.command_line = quote_command_line({L"rm", L"-rf", L"--", linux_path(path)});
  run_process(options);
}

// Under Wine a Linux program's process ends for the Windows side as soon as
// it is started, so the script tells its end by the file it writes last,
// named in a folder of the caller's own.
void run_linux_shell(const std::wstring& directory, const std::wstring& script) {
  static LONG count = 0;
  wchar_t temp[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, temp);
  const std::wstring ended = on_drive_z(temp) + L"linux-shell-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                             std::to_wstring(InterlockedIncrement(&count));
  process_options options;
  options.application = L"Z:\\bin\\sh";
  options.command_line = quote_command_line(
      {L"sh", L"-c", L"cd \"$1\" && { " + script + L"; }; echo $? >\"$2.part\" && mv \"$2.part\" \"$2\"", L"sh",
       linux_path(directory), linux_path(ended)});
  run_process(options);
  constexpr int longest_ms = 120000;
  if (!wait_for_file(ended, longest_ms)) {
    throw std::runtime_error("a Linux shell script did not end");
  }
  const std::string status = read_file_when_free(ended);
  DeleteFileW(ended.c_str());
  if (status != "0\n") {
    throw std::runtime_error("a Linux shell script failed");
  }
}
