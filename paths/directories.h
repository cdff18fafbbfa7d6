#pragma once
#include <windows.h>

// Directory creation for the files being unpacked. Every directory made or
// found is remembered (up to 1024, the first being the profile folder), so
// the next file in the same directory costs a search and no system call.
// Paths hold at most 4095 units.

// True when `path` exists at the end: remembered, a drive designator such as
// "C:", made now, or reported by the system as already there.
bool ensure_directory(const wchar_t* path);

// Makes the directory that is to hold the file `path`, and those above it,
// from the highest missing one down. True when there is no parent or the
// parent exists at the end.
bool ensure_parent_directories(const wchar_t* path);

// Makes `path` as a new directory with the private descriptor, after making
// the directories above it as ensure_parent_directories does, and returns
// it open, held against renaming and deletion until the handle is closed
// (FILE_LIST_DIRECTORY, FILE_TRAVERSE, FILE_READ_ATTRIBUTES, SYNCHRONIZE,
// and `extra_access`). Null when anything already stands at `path` (a
// directory someone else made could hold planted files) or the directory
// cannot be made.
HANDLE create_private_directory(const wchar_t* path, ACCESS_MASK extra_access = 0);

enum class rename_outcome { renamed, name_taken, failed };

// Gives the directory held by `directory` (open with DELETE access) the
// name `path`, unless something already has that name, in one step.
rename_outcome rename_held_directory(HANDLE directory, const wchar_t* path);

// The remembered directories, in the order they were made or found.
int created_directory_count();
const wchar_t* created_directory(int index);
