#include "attached/file_closer.h"

#include <atomic>

namespace {

// files[closed % capacity] is closed next; files[handed % capacity] is
// where the next one goes. Under the lock.
HANDLE files[closing_capacity];
unsigned handed;
unsigned closed;
SRWLOCK lock = SRWLOCK_INIT;
CONDITION_VARIABLE file_handed = CONDITION_VARIABLE_INIT;
CONDITION_VARIABLE file_closed = CONDITION_VARIABLE_INIT;
HANDLE closing_thread;
std::atomic<bool> flush_first{false};

// Lives as long as the process; idle, it waits for the next file.
DWORD WINAPI close_files(void*) {
  AcquireSRWLockExclusive(&lock);
  for (;;) {
    while (closed == handed) {
      SleepConditionVariableSRW(&file_handed, &lock, INFINITE, 0);
    }
    const HANDLE file = files[closed % closing_capacity];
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

}  // namespace

void flush_files_before_closing(bool flush) {
  flush_first.store(flush);
}

void close_file_later(HANDLE file) {
  if (closing_thread == nullptr) {
    closing_thread = CreateThread(nullptr, 0, close_files, nullptr, 0, nullptr);
    if (closing_thread == nullptr) {
      CloseHandle(file);
      return;
    }
  }
  AcquireSRWLockExclusive(&lock);
  while (handed - closed == closing_capacity) {
    SleepConditionVariableSRW(&file_closed, &lock, INFINITE, 0);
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
