/*
 * Sends a console event to one process through a thread started inside it, and ends leftover
 * console hosts found by walking the process list. A host is ended only when its parent cannot be
 * found running and it was created at or after the given time.
 */
#include "tests/windows/support/system_events.h"

#include <cwchar>

#include "tests/windows/support/process.h"

bool send_console_event(HANDLE process, DWORD event) {
  const auto routine = reinterpret_cast<LPTHREAD_START_ROUTINE>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "CtrlRoutine")));
  if (routine == nullptr) {
    return false;
  }
  // The address found here also holds in the target, as Windows maps kernel32 at one address in
  // processes of the same architecture. True means that the thread was made, not that the event
  // was handled.
  const HANDLE thread = CreateRemoteThread(process, nullptr, 0, routine,
                                           reinterpret_cast<void*>(static_cast<ULONG_PTR>(event)), 0, nullptr);
  if (thread == nullptr) {
    return false;
  }
  CloseHandle(thread);
  return true;
}

namespace {

ULONGLONG creation_time(HANDLE process) {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) {
    return 0;
  }
  return static_cast<ULONGLONG>(created.dwHighDateTime) << 32 | created.dwLowDateTime;
}

bool is_running(DWORD id) {
  const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
  if (process == nullptr) {
    return false;
  }
  const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return running;
}

}  // namespace

void end_orphaned_console_hosts(ULONGLONG since) {
  for_each_process([since](const PROCESSENTRY32W& entry) {
    if (_wcsicmp(entry.szExeFile, L"conhost.exe") != 0 || is_running(entry.th32ParentProcessID)) {
      return;
    }
    if (const HANDLE host = OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                                        entry.th32ProcessID)) {
      // A creation time that cannot be read comes back as 0, which spares the host for any since
      // above 0.
      if (creation_time(host) >= since) {
        TerminateProcess(host, 0);
      }
      CloseHandle(host);
    }
  });
}
