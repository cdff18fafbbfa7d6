#pragma once
#include <windows.h>

#include <cstddef>

// The directories that the entries of one extraction need below its target
// directory, each made relative to the handle of the level above. Every one
// made or found is remembered with its handle (up to 1024), so the next
// file in the same directory costs a search and no system call. The
// extraction's own, inside its run steps; once steps are stopped, a
// clean-up may close them.

inline constexpr int remembered_directory_capacity = 1024;

// A directory below the root: its path there, levels separated by "\", in
// heap memory that lives until the list is ended, and its handle.
struct remembered_directory {
  wchar_t* path;
  size_t units;
  HANDLE handle;
};

struct entry_directories {
  HANDLE root = nullptr;
  remembered_directory remembered[remembered_directory_capacity] = {};
  int count = 0;
  int last_found = -1;
};

// Starts with the held target directory as the root; nothing remembered.
void begin_entry_directories(entry_directories& directories, HANDLE root);

// The directory that is to hold the entry `name` ("\" or "/" between
// levels), made with the levels it is missing; `leaf` receives the offset
// in `name` of the file's own name. Null when a level cannot be made or
// stands there as something that is no plain directory (a file, a link).
// `temporary` tells that the handle is not remembered and is the caller's
// to close.
HANDLE entry_directory(entry_directories& directories, const wchar_t* name, size_t& leaf, bool& temporary);

// Closes every remembered handle; the root is left as it is.
void end_entry_directories(entry_directories& directories);
