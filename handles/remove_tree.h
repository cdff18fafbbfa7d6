#pragma once
#include <windows.h>

// Removes everything inside the open directory `directory`, never looking a
// path up: each entry is opened relative to its own directory's handle, so
// nothing outside the tree is reached however the names above it change. A
// junction, symbolic link or other reparse point is removed itself, only when
// the handle opened on it shows it as one, and never entered; anything else
// it cannot open is left alone. True when the directory is empty at the end;
// otherwise it leaves what could not be removed, and may be called again with
// the same handle. Keeps its state on its own stack and heap, so calls on
// several threads may overlap (on different handles). `directory` needs
// FILE_LIST_DIRECTORY and SYNCHRONIZE. With a `deadline_tick` (of
// GetTickCount64), it stops once that has passed.
bool remove_tree_contents(HANDLE directory, ULONGLONG deadline_tick = 0);

// Removes the empty directory `name` of the open folder `parent` only when
// it is the directory that `identity` describes (volume and file index, from
// the handle it was held by) and neither a link nor anything else: whatever
// was put at the name in its place is not touched. True when it is marked
// and goes.
bool remove_directory_if_same(HANDLE parent, const wchar_t* name, const BY_HANDLE_FILE_INFORMATION& identity);

// Removes everything inside the held directory and then the directory
// itself, through `directory`, which must have been opened with DELETE
// access as well; closes the handle. True when it goes.
bool remove_held_directory(HANDLE directory);
