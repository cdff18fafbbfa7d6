// Linked into a launcher of the tests' own, never into the kit's: each
// chunk of content takes a few milliseconds longer to write, as on a slow
// disk or under a virus scanner, so that a payload of a few megabytes
// unpacks for seconds and a splash has time to be seen.
#include "attached/extract.h"

namespace {

constexpr DWORD pause_per_chunk_ms = 4;

BOOL WINAPI write_slowly(HANDLE file, LPCVOID bytes, DWORD count, LPDWORD written, LPOVERLAPPED overlapped) {
  Sleep(pause_per_chunk_ms);
  return WriteFile(file, bytes, count, written, overlapped);
}

const bool slow = (extraction_write = write_slowly, true);

}  // namespace
