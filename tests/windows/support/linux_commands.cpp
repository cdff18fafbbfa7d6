#include "tests/windows/support/linux_commands.h"

#include <windows.h>

#include <cstdlib>
#include <stdexcept>

#include "tests/windows/support/platform.h"
#include "tests/windows/support/process.h"
#include "tests/windows/support/scratch_directory.h"

namespace {

// A Windows path as Linux names it: drive Z: is Wine's view of the root
// directory, and any other drive lies somewhere below it.
std::wstring unix_path(const std::wstring& path) {
  std::wstring result = on_drive_z(path).substr(2);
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
  options.command_line = quote_command_line({L"rm", L"-rf", L"--", unix_path(path)});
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
       unix_path(directory), unix_path(ended)});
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

bool link_swapper::available() {
#ifdef FELDRO_LINK_SWAPPER
  return runs_under_wine() && GetFileAttributesW(FELDRO_LINK_SWAPPER) != INVALID_FILE_ATTRIBUTES;
#else
  return false;
#endif
}

link_swapper::link_swapper(const std::wstring& signals, const std::wstring& watched, const std::wstring& prefix,
                           const std::wstring& inner, const std::wstring& plant, const std::wstring& link,
                           const std::wstring& target)
    : done_(signals + L"\\swapped") {
#ifdef FELDRO_LINK_SWAPPER
  const std::wstring ready = signals + L"\\watching";
  process_options options;
  options.application = FELDRO_LINK_SWAPPER;
  options.command_line = quote_command_line(
      {L"link_swapper", unix_path(ready), unix_path(done_), unix_path(watched), prefix, inner.empty() ? L"-" : inner,
       plant.empty() ? L"-" : unix_path(plant), link.empty() ? L"-" : unix_path(link), unix_path(target)});
  options.standard_handles = false;
  // Left to run on its own: it ends once it has swapped, or gives up.
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION information = {};
  std::wstring line = options.command_line;
  if (!CreateProcessW(options.application.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &information)) {
    throw std::runtime_error("cannot start link_swapper");
  }
  CloseHandle(information.hThread);
  CloseHandle(information.hProcess);
  for (int waited = 0; GetFileAttributesW(ready.c_str()) == INVALID_FILE_ATTRIBUTES; waited += 10) {
    if (waited > 30000) {
      throw std::runtime_error("link_swapper never began to watch");
    }
    Sleep(10);
  }
#else
  throw std::runtime_error("no link_swapper in this build");
#endif
}

bool link_swapper::swapped(std::wstring& entry) {
  for (int waited = 0; waited < 60000; waited += 10) {
    const HANDLE file = CreateFileW(done_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      char name[512] = {};
      DWORD read = 0;
      ReadFile(file, name, sizeof name - 1, &read, nullptr);
      CloseHandle(file);
      if (read > 0) {
        entry.assign(name, name + read);
        return true;
      }
    }
    Sleep(10);
  }
  return false;
}
