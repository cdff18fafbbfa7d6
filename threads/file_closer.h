#pragma once
#include <windows.h>

// Closes the files that extraction has written on a thread of its own. On
// Windows a virus scanner looks at a file as it is closed, and the writing
// of the next file need not wait for that. At most closing_capacity files
// wait to be closed at once; handing over one more waits for room.
inline constexpr unsigned closing_capacity = 16;
// Threads that flush and close while files are flushed before closing.
inline constexpr unsigned flushing_threads = 4;

// Hands `file` over to be closed, flushed to the disk first with `flush`
// (so that its content is there before the folder that holds it is made
// known), starting the closing thread with the first file (and more with
// the first file to flush); without a thread, the file is closed at once.
void close_file_later(HANDLE file, bool flush);

// Returns once every file handed over is closed. Safe on any thread.
void wait_for_closed_files();
