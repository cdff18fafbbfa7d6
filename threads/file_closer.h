#pragma once
#include <windows.h>

// Writes and closes the files that extraction has made, on threads of their
// own, so that the main thread goes on to the next entry. On Windows a virus scanner looks at a file as it is closed, and the
// making of the next file need not wait for that; under Wine every create,
// first write and close is a round trip to the one server, and the threads
// overlap them. At most closing_capacity files wait at once; handing over
// one more waits for room.
inline constexpr unsigned closing_capacity = 16;
// Threads that flush and close while files are flushed before closing.
inline constexpr unsigned flushing_threads = 4;
// Threads that write and close otherwise, fewer on a machine with fewer
// cores (docs/benchmarks.md, "Unpacking", has the counts measured).
#ifndef FELDRO_WRITING_THREADS
#define FELDRO_WRITING_THREADS 2
#endif
inline constexpr unsigned writing_threads = FELDRO_WRITING_THREADS;

// Content goes over in buffers of content_buffer_size bytes, at most
// content_buffer_count of them at once: a file's whole content, or a part
// of a larger file's.
inline constexpr DWORD content_buffer_size = 256 * 1024;
inline constexpr unsigned content_buffer_count = closing_capacity;

// How content is written: WriteFile, but in a launcher built for the tests
// (a slow disk).
using write_call = BOOL(WINAPI*)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);

// What the closing threads do with a file: write `length` bytes of
// `content` (a buffer from take_content_buffer, given back once written;
// null for none) at `offset`, then, with `close`, flush it to the disk
// with `flush` (so that its content is there before the folder that holds
// it is made known) and close it. Work on one file is done in any order
// by any thread: the parts of a file are handed over, then the wait for
// them, then its closing.
struct file_work {
  HANDLE file;
  write_call write;
  unsigned char* content;
  DWORD length;
  unsigned long long offset;
  bool close;
  bool flush;
};

// A buffer for content, once one is free. Main thread only.
unsigned char* take_content_buffer();

// Hands `work` over, starting the threads as they are first needed;
// without a thread, it is done at once.
void hand_over_file_work(const file_work& work);

// Hands `file` over to be flushed with `flush` and closed.
void close_file_later(HANDLE file, bool flush);

// Returns once all the work handed over is done. Safe on any thread.
void wait_for_closed_files();

// The code of the first write handed over that failed, or ERROR_SUCCESS:
// whoever hands work over reports it.
DWORD first_failed_write();
