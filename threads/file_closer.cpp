#include "threads/file_closer.h"

#include "threads/handoff_ring.h"

namespace {

struct handed_file {
  HANDLE file;
  bool flush;
};

// The files handed over, closed in the order handed; each is finished once
// closed.
handoff_ring<handed_file, closing_capacity> files;
// One thread closes; once files are flushed first, several do, for a flush
// waits for the disk and the disk takes several at once. They live as long
// as the process. Main thread only.
unsigned started_threads;

void close_now(const handed_file& item) {
  if (item.flush) {
    FlushFileBuffers(item.file);
  }
  CloseHandle(item.file);
}

// Lives as long as the process; idle, it waits for the next file.
DWORD WINAPI close_files(void*) {
  for (;;) {
    close_now(take_and_release(files));
    finish(files);
  }
}

// The threads a file of this kind wants, started as they are first needed.
bool have_closing_threads(bool flush) {
  const unsigned wanted = flush ? flushing_threads : 1;
  for (; started_threads < wanted; ++started_threads) {
    const HANDLE thread = CreateThread(nullptr, 0, close_files, nullptr, 0, nullptr);
    if (thread == nullptr) {
      break;
    }
    CloseHandle(thread);
  }
  return started_threads > 0;
}

}  // namespace

void close_file_later(HANDLE file, bool flush) {
  if (!have_closing_threads(flush)) {
    close_now({file, flush});
    return;
  }
  *wait_for_free_slot(files) = {file, flush};
  publish(files);
}

void wait_for_closed_files() {
  wait_until_all_finished(files);
}
