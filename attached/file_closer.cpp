#include "attached/file_closer.h"

namespace {

struct handed_file {
  HANDLE file;
  bool flush;
};

// files[taken % capacity] is the next to be closed; files[handed % capacity]
// is where the next one goes; `closed` counts those closed. Under the lock.
handed_file files[closing_capacity];
unsigned handed;
unsigned taken;
unsigned closed;
SRWLOCK lock = SRWLOCK_INIT;
CONDITION_VARIABLE file_handed = CONDITION_VARIABLE_INIT;
CONDITION_VARIABLE file_taken = CONDITION_VARIABLE_INIT;
CONDITION_VARIABLE file_closed = CONDITION_VARIABLE_INIT;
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
  AcquireSRWLockExclusive(&lock);
  for (;;) {
    while (taken == handed) {
      SleepConditionVariableSRW(&file_handed, &lock, INFINITE, 0);
    }
    const handed_file item = files[taken % closing_capacity];
    ++taken;
    WakeConditionVariable(&file_taken);
    ReleaseSRWLockExclusive(&lock);
    close_now(item);
    AcquireSRWLockExclusive(&lock);
    ++closed;
    WakeAllConditionVariable(&file_closed);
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
  AcquireSRWLockExclusive(&lock);
  while (handed - taken == closing_capacity) {
    SleepConditionVariableSRW(&file_taken, &lock, INFINITE, 0);
  }
  files[handed % closing_capacity] = {file, flush};
  ++handed;
  WakeConditionVariable(&file_handed);
  ReleaseSRWLockExclusive(&lock);
}

void wait_for_closed_files() {
  AcquireSRWLockExclusive(&lock);
  while (closed != handed) {
    SleepConditionVariableSRW(&file_closed, &lock, INFINITE, 0);
  }
  ReleaseSRWLockExclusive(&lock);
}
