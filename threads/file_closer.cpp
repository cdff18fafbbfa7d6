#include "threads/file_closer.h"

#include "threads/cores.h"
#include "threads/handoff_ring.h"

namespace {

// What the closing threads share with whoever hands work over; the one
// process-wide variable of this file, for the threads live as long as the
// process.
struct closing_state {
  // The work handed over, taken in the order handed; each item is finished
  // once done.
  handoff_ring<file_work, closing_capacity> files;
  // The buffers not in use: the main thread takes them, the closing threads
  // give them back. The ring holds every buffer, so giving one back never
  // waits.
  handoff_ring<unsigned char*, content_buffer_count> free_buffers;
  unsigned char buffer_memory[content_buffer_count][content_buffer_size];
  bool buffers_made;  // main thread only
  // Threads that write and close; more when files are flushed first, for a
  // flush waits for the disk and the disk takes several at once. Main
  // thread only, as is the count wanted for writing, fixed by the machine
  // at the first hand-over (0 before).
  unsigned started_threads;
  unsigned writing_wanted;
  // The first failed write's code; written by the closing threads.
  volatile LONG failed_write = ERROR_SUCCESS;
};

closing_state closing;

// Several closing threads give buffers back at once.
void give_back(unsigned char* buffer) {
  put(closing.free_buffers, buffer);
}

// Writes `length` bytes at `offset`: a write may succeed with fewer bytes
// than asked (a disk filling up mid-chunk), and the rest is written by
// further calls. Returns ERROR_SUCCESS, or the code of the call that
// failed (ERROR_DISK_FULL for one that wrote nothing).
DWORD write_whole(write_call write, HANDLE file, const unsigned char* bytes, DWORD length,
                  unsigned long long offset) {
  while (length > 0) {
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD written = 0;
    if (!write(file, bytes, length, &written, &at) || written == 0) {
      const DWORD code = GetLastError();
      return code != ERROR_SUCCESS ? code : ERROR_DISK_FULL;
    }
    bytes += written;
    length -= written;
    offset += written;
  }
  return ERROR_SUCCESS;
}

void finish_now(const file_work& item) {
  if (item.content != nullptr) {
    const DWORD code = write_whole(item.write, item.file, item.content, item.length, item.offset);
    if (code != ERROR_SUCCESS) {
      InterlockedCompareExchange(&closing.failed_write, static_cast<LONG>(code), ERROR_SUCCESS);
    }
    give_back(item.content);
  }
  if (!item.close) {
    return;
  }
  if (item.flush) {
    FlushFileBuffers(item.file);
  }
  CloseHandle(item.file);
}

// Lives as long as the process; idle, it waits for the next file.
DWORD WINAPI close_files(void*) {
  for (;;) {
    finish_now(take_and_release(closing.files));
    finish(closing.files);
  }
}

// As many as writing_threads, but no more than the machine's cores.
unsigned writing_wanted() {
  if (closing.writing_wanted == 0) {
    closing.writing_wanted = threads_up_to_cores(writing_threads);
  }
  return closing.writing_wanted;
}

// The threads a file of this kind wants, started as they are first needed.
bool have_closing_threads(bool flush) {
  const unsigned wanted = flush ? flushing_threads : writing_wanted();
  for (; closing.started_threads < wanted; ++closing.started_threads) {
    const HANDLE thread = CreateThread(nullptr, 0, close_files, nullptr, 0, nullptr);
    if (thread == nullptr) {
      break;
    }
    CloseHandle(thread);
  }
  return closing.started_threads > 0;
}

}  // namespace

unsigned char* take_content_buffer() {
  if (!closing.buffers_made) {
    for (auto& buffer : closing.buffer_memory) {
      give_back(buffer);
    }
    closing.buffers_made = true;
  }
  return take_and_release(closing.free_buffers);
}

void hand_over_file_work(const file_work& work) {
  if (!have_closing_threads(work.flush)) {
    finish_now(work);
    return;
  }
  *wait_for_free_slot(closing.files) = work;
  publish(closing.files);
}

void close_file_later(HANDLE file, bool flush) {
  hand_over_file_work({file, WriteFile, nullptr, 0, 0, true, flush});
}

void wait_for_closed_files() {
  wait_until_all_finished(closing.files);
}

DWORD first_failed_write() {
  return static_cast<DWORD>(closing.failed_write);
}
