#pragma once
#include <windows.h>

#include "base/shared_state.h"
#include "paths/directories.h"

// Where a run's target directory is made, privately.
struct target_place {
  // The folder to make it in, held by the caller (the parent of a cache
  // folder); null: the temp folder that `path` names, chosen then.
  HANDLE base;
  // Its path, a buffer of path_capacity units: for messages and the child's
  // path as users see it, since the directory itself is reached through
  // handles alone. Its last level is the directory's name in the base.
  wchar_t* path;
  // Access the held directory needs beside what the clean-up needs (DELETE
  // for a directory renamed later).
  ACCESS_MASK extra_access;
  // Where the levels of a temp folder that had to be made are noted, for
  // remove_made_temp_levels; null with a base.
  made_levels* made_temp_levels = nullptr;
};

// Makes the target directory, holds it and publishes it with its base and
// name in `shared`. An elevated run whose temp folder lies on a volume
// that keeps no descriptors makes it in the system's temp folder instead,
// and `place.path` then names it there. Ends the run when it cannot:
// "Error, failed to open 'FIRST_PATH' for writing." (the first file's path),
// or, when no folder fit for it is left, a line naming the last folder
// tried and why it is not. Inside a run step.
void make_target_directory(shared_state& shared, const target_place& place, const wchar_t* first_path);

// At the very end of a run whose clean-up is done and whose sweep is over:
// lets go of the temp folder and removes the levels of its path that making
// the target directory made (a temp folder that did not exist), as far as
// they are empty.
void remove_made_temp_levels(shared_state& shared, made_levels& made);
