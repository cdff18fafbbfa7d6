// desktop_keeper BEAT: joins the desktop, which starts Wine's desktop
// process when none runs, writes BEAT.ready, and stays on the desktop until
// BEAT has not been touched for half a minute (tests/wine-run touches it at
// every start).
//
// Wine's desktop process is started by the first process that needs the
// desktop (a console host's window, say) and inherits that process's
// standard handles; it lives until a second after the desktop's last other
// process is gone. Started by a test's program, it would hold the test's
// output open while the other tests keep the desktop busy, and CTest would
// wait for it. Started by this program, detached, it holds nothing of
// anyone's.
#include <windows.h>

#include <string>

namespace {

constexpr ULONGLONG idle_limit = 30ULL * 10000000;  // in 100 ns units
constexpr DWORD look_interval_ms = 1000;

bool touched_lately(const wchar_t* beat) {
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  if (!GetFileAttributesExW(beat, GetFileExInfoStandard, &data)) {
    return false;
  }
  const auto ticks = [](const FILETIME& time) {
    return static_cast<ULONGLONG>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
  };
  return ticks(now) < ticks(data.ftLastWriteTime) + idle_limit;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    return 2;
  }
  GetDesktopWindow();
  const std::wstring ready = std::wstring(argv[1]) + L".ready";
  const HANDLE made = CreateFileW(ready.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (made != INVALID_HANDLE_VALUE) {
    CloseHandle(made);
  }
  while (touched_lately(argv[1])) {
    Sleep(look_interval_ms);
  }
  DeleteFileW(ready.c_str());
  return 0;
}
