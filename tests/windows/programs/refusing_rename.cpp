// The entry point of a launcher of the tests' own, never the kit's: the
// first start of a cached program finds its rename into place refused, as
// a virus scanner that holds a new file open makes it on Windows, which
// Wine cannot show.
#include <windows.h>

#include "launcher/run.h"

namespace {

constexpr NTSTATUS sharing_violation = static_cast<NTSTATUS>(0xC0000043);

NTSTATUS refuse(HANDLE, HANDLE, const wchar_t*, size_t, bool) {
  return sharing_violation;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  run_seams seams;
  seams.rename_into_place = refuse;
  return run_launcher(seams);
}
