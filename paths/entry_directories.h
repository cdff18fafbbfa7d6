#pragma once
#include <windows.h>

#include <cstddef>

// The directories that the entries of one extraction need below its target
// directory, each made relative to the handle of the level above. Every one
// made or found is remembered with its handle (up to 1024), so the next
// file in the same directory costs a search and no system call. Main thread
// only, inside run steps; once steps are stopped, a clean-up may close them.

// Starts with the held target directory as the root; nothing remembered.
void begin_entry_directories(HANDLE root);

// The directory that is to hold the entry `name` ("\" or "/" between
// levels), made with the levels it is missing; `leaf` receives the offset
// in `name` of the file's own name. Null when a level cannot be made or
// stands there as something that is no plain directory (a file, a link).
// `temporary` tells that the handle is not remembered and is the caller's
// to close.
HANDLE entry_directory(const wchar_t* name, size_t& leaf, bool& temporary);

// Closes every remembered handle; the root is left as it is.
void end_entry_directories();
