// box_reader TEMP HANDLES PROGRAM [ARGUMENTS]: starts PROGRAM with TEMP as
// its temp folder and, for HANDLES "none", no standard handles at all (as
// the desktop starts a GUI program), for "nul" all three on the NUL device,
// on a desktop of its own (under Wine a new desktop takes the display of
// the process that makes it, whatever the default one has); waits up to
// ten seconds for a message box of its there, prints
//   box: CAPTION|TEXT
// and answers it, or prints "no box" once the program has ended; then
// prints "exit: CODE" when the program ends.
#include <windows.h>

#include <cstdio>
#include <string>

#include "own_desktop.h"
#include "watched_start.h"

namespace {

struct found_box {
  DWORD process;
  HWND window;
};

BOOL CALLBACK find_box(HWND window, LPARAM context) {
  found_box& found = *reinterpret_cast<found_box*>(context);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  wchar_t window_class[16] = {};
  GetClassNameW(window, window_class, 16);
  if (owner == found.process && std::wstring(window_class) == L"#32770" && IsWindowVisible(window)) {
    found.window = window;
    return FALSE;
  }
  return TRUE;
}

std::wstring text_of(HWND window) {
  wchar_t text[4096] = {};
  GetWindowTextW(window, text, 4096);
  return text;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) {
    return 64;
  }
  use_temp_folder(argv[1]);
  std::wstring command_line = quoted_command_line(argc, argv, 3);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
  HANDLE nul = INVALID_HANDLE_VALUE;
  if (std::wstring(argv[2]) == L"nul") {
    nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                      OPEN_EXISTING, 0, nullptr);
    startup.hStdInput = startup.hStdOutput = startup.hStdError = nul;
  }
  std::wstring desktop;
  if (!enter_own_desktop(L"feldro-box-reader", desktop, startup)) {
    return 66;
  }
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(argv[3], command_line.data(), nullptr, nullptr, nul != INVALID_HANDLE_VALUE, 0, nullptr,
                      nullptr, &startup, &process)) {
    std::printf("cannot start: %lu\n", GetLastError());
    return 65;
  }
  found_box found = {process.dwProcessId, nullptr};
  for (int waited = 0; waited < 10000 && found.window == nullptr; waited += 50) {
    if (WaitForSingleObject(process.hProcess, 50) == WAIT_OBJECT_0) {
      break;
    }
    EnumWindows(find_box, reinterpret_cast<LPARAM>(&found));
  }
  if (found.window != nullptr) {
    std::printf("box: %ls|%ls\n", text_of(found.window).c_str(), text_of(GetDlgItem(found.window, 0xFFFF)).c_str());
    PostMessageW(found.window, WM_COMMAND, IDOK, 0);
  } else {
    std::printf("no box\n");
  }
  WaitForSingleObject(process.hProcess, 10000);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  std::printf("exit: %lu\n", code);
  return 0;
}
