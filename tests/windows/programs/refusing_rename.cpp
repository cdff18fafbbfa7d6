// Linked into a launcher of the tests' own, never into the kit's: the first
// start of a cached program finds its rename into place refused, as a virus
// scanner that holds a new file open makes it on Windows, which Wine cannot
// show.
#include "cache/cached_run.h"

namespace {

constexpr NTSTATUS sharing_violation = static_cast<NTSTATUS>(0xC0000043);

NTSTATUS refuse(HANDLE, HANDLE, const wchar_t*, size_t, bool) {
  return sharing_violation;
}

const bool refusing = (cache_folder_rename = refuse, true);

}  // namespace
