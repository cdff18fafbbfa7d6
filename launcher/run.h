#pragma once
#include <windows.h>

#include "attached/extract.h"
#include "attached/reader.h"
#include "cache/cached_run.h"
#include "child/launch.h"
#include "handles/changes.h"
#include "base/shared_state.h"
#include "paths/directories.h"
#include "sweep/leftovers.h"
#include "splash/splash.h"

// Where the child runs from, which decides how the run unpacks and what
// its end removes.
enum class run_mode {
  per_run,      // a fresh private directory under the temp folder, removed at the end
  first_start,  // a cached program's first start: its copy beside the folder, renamed into place
  copy_held,    // a first start's copy that could not be put in place: run from, removed at the end
  cached,       // the build's cache folder as it was: nothing unpacked, nothing removed
  healed,       // the build's cache folder, its lost files written again at this start
};

// What a launcher built for the tests puts in place of the system's calls
// (a slow disk, a scanner that refuses the rename); the kit passes none.
struct run_seams {
  write_call write_chunk = WriteFile;
  rename_call rename_into_place = rename_open_file;
};

// The run: made once by run_launcher, on the main thread, and handed to
// each phase in turn, which takes the parts it works on. Its threads (the
// decoding thread, the closing threads, the splash's, the sweep's) are
// handed the parts they use; what the console handler shares lives apart,
// in `shared` (base/shared_state.h).
struct run {
  shared_state* shared = nullptr;
  run_mode mode = run_mode::per_run;
  // The per-run directory's path, named first whatever the mode.
  wchar_t per_run_path[path_capacity] = {};
  // Where the files are and which is the program.
  unpacked_target target;
  // The levels of the temp folder made for a per-run directory.
  made_levels temp_levels;
  unpacking_progress progress;
  attached_reader reader;
  extraction unpacking;
  cache_run cache;
  child_launch child;
  splash_state splash;
  leftover_sweep sweep;
};

// The whole run, once, on the main thread, from the entry point to the
// child's exit code. Every failure ends the process inside the phase that
// meets it; from the arming of clean-up on, a failure leaves what was
// unpacked so far.
int run_launcher(const run_seams& seams);
