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
// FILE_LIST_DIRECTORY and SYNCHRONIZE.
//
// A level more than a few below `directory` is moved up into it (renamed
// through its own handle) and emptied from there rather than entered, where
// it can be: so no open lies deeper than that however deep the tree, and a
// tree of thousands of levels costs what as many shallow ones cost.
struct removal_bounds {
  ULONGLONG deadline_tick = 0;  // of GetTickCount64: stops once it has passed; 0: none
  // A batch of a listing that shows a reparse point ends the removal before
  // anything of that batch is removed, leaving the rest.
  bool stop_at_reparse_point = false;
};
bool remove_tree_contents(HANDLE directory, const removal_bounds& bounds = {});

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
