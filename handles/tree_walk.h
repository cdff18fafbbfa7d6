#pragma once
#include <windows.h>
#include <winternl.h>

#include <cstddef>

// A walk through the tree below an open directory, each level listed
// through its handle and each directory below opened relative to the one
// that lists it: no path is looked up again, so renaming or re-pointing
// anything above changes nothing, and a reparse point is never entered.

enum class walk_step {
  next,   // go on with the next entry
  enter,  // walk the entry's directory too (before the next batch of this level)
  stop,   // end the walk here
};

// One entry of a level, "." and ".." left out.
struct walk_entry {
  HANDLE parent;                                // the directory that lists it
  const FILE_DIRECTORY_INFORMATION& listed;
  // Its path below the root, levels separated by "\", terminated; null when
  // it would not fit path_capacity units.
  const wchar_t* relative;
  size_t relative_units;
  size_t depth;  // 0 for the root's own entries
};

struct tree_walker {
  // Asked of every entry, level by level in the order of the listings.
  walk_step (*visit)(void* context, const walk_entry& entry);
  // Told of an entry that `visit` wanted entered but that is no plain
  // directory by its listing and by its handle (a reparse point, say), or
  // could not be opened; it is not entered. Null: the walk goes on.
  walk_step (*refused)(void* context, const walk_entry& entry);
  // Told of each directory below the root once its whole listing was
  // visited and every directory entered from it was left, before its
  // handle is closed; `directory` was opened with `directory_access`.
  void (*left)(void* context, HANDLE directory);
  void* context;
  ACCESS_MASK directory_access;  // for the directories entered; with FILE_LIST_DIRECTORY
  // Whether a batch of a listing that shows a reparse point ends the walk
  // before any entry of that batch is visited.
  bool stop_at_listed_reparse_point = false;
};

// Walks the tree below `root` (open with FILE_LIST_DIRECTORY). Depth first
// without recursion: a tree can be thousands of levels deep, and a console
// handler's thread has the default stack. Keeps its state on the heap, so
// walks on several threads may overlap. False when `visit` or `refused`
// stopped it, a batch showed a reparse point (stop_at_listed_reparse_point)
// or memory ran out; true when every entry was visited. Each directory is
// listed through a handle opened for the walk, so that it shows what the
// directory holds now (Wine keeps a handle's first listing for good).
bool walk_tree(HANDLE root, const tree_walker& walker);

// The same walk with up to `threads` threads listing levels at once (the
// caller's among them), each level listed whole by one: `visit` and
// `refused` are then called from any of them, at once, in no set order
// across levels, and `left` is not called. It returns once every thread
// it started has ended, with everything it opened closed, a stop included.
// For a check that reads many directories, where each listing waits on the
// file system.
bool walk_tree_on_threads(HANDLE root, const tree_walker& walker, unsigned threads);

// Whether `directory` (any handle on it) lists nothing but "." and ".."
// now.
bool is_empty_directory(HANDLE directory);
