// The entry point of a launcher of the tests' own, never the kit's: each
// 32 KiB of content takes a few milliseconds longer to write, as on a slow
// disk or under a virus scanner, so that a payload of a few hundred
// kilobytes unpacks for a second or more and a splash has time to be seen.
#include <windows.h>

#include "launcher/run.h"

namespace {

constexpr DWORD pause_per_32_kib_ms = 4;

BOOL WINAPI write_slowly(HANDLE file, LPCVOID bytes, DWORD count, LPDWORD written, LPOVERLAPPED overlapped) {
  Sleep(pause_per_32_kib_ms * (count / 32768 + 1));
  return WriteFile(file, bytes, count, written, overlapped);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  run_seams seams;
  seams.write_chunk = write_slowly;
  return run_launcher(seams);
}
