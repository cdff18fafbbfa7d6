#include "attached/file_closer.h"

#include <atomic>

namespace {

// files[taken % capacity] is the next to be closed; files[handed % capacity]
// is where the next one goes; `closed` counts those closed. Under the lock.
HANDLE files[closing_capacity];
unsigned handed;
unsigned taken;
unsigned closed;
SRWLOCK lock = SRWLOCK_INIT;
CONDITION_VARIABLE file_handed = CONDITION_VARIABLE_INIT;
CONDITION_VARIABLE file_taken = CONDITION_VARIABLE_INIT;
CONDITION_VARIABLE file_closed = CONDITION_VARIABLE_INIT;
// One thread closes; while files are flushed first, several do, for a flush
// waits for the disk and the disk takes several at once. They live as long
// as the process.
unsigned started_threads;
std::atomic<bool> flush_first{false};

// Lives as long as the process; idle, it waits for the next file.
DWORD WINAPI close_files(void*) {
  AcquireSRWLockExclusive(&lock);
  for (;;) {
    while (taken == handed) {
      SleepConditionVariableSRW(&file_handed, &lock, INFINITE, 0);
    }
    const HANDLE file = files[taken % closing_capacity];
    ++taken;
    WakeConditionVariable(&file_taken);
    ReleaseSRWLockExclusive(&lock);
    if (flush_first.load()) {
      FlushFileBuffers(file);
    }
    CloseHandle(file);
    AcquireSRWLockExclusive(&lock);
    ++closed;
    WakeAllConditionVariable(&file_closed);
  }
}

// The threads the current mode wants, started as they are first needed.
bool have_closing_threads() {
  const unsigned wanted = flush_first.load() ? flushing_threads : 1;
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

void flush_files_before_closing(bool flush) {
  flush_first.store(flush);
}

void close_file_later(HANDLE file) {
  if (!have_closing_threads()) {
    if (flush_first.load()) {
      FlushFileBuffers(file);
    }
    CloseHandle(file);
    return;
  }
  AcquireSRWLockExclusive(&lock);
  while (handed - taken == closing_capacity) {
    SleepConditionVariableSRW(&file_taken, &lock, INFINITE, 0);
  }
  files[handed % closing_capacity] = file;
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
