#pragma once
#include <windows.h>

#include "attached/extract.h"
#include "cache/record.h"
#include "handles/changes.h"
#include "base/shared_state.h"
#include "sweep/leftovers.h"

// A program packed with --cache: unpacked once into its build's folder below
// the local application-data folder, and started from that folder by every
// later start without unpacking anything.
//
// The first start unpacks into a fresh private directory beside the folder,
// writes the completion record last, and renames the directory to the
// folder's name in one step that fails if the name is taken. A start uses
// the folder only when it is a plain directory (no link), for an elevated
// program has the descriptor this program gives its own directories, and
// holds exactly the files its record lists, of this build and of their
// sizes; it then holds the folder open, without sharing deletion, until it
// ends. No clean-up runs for a child started from the folder: console
// events are the child's to answer, and the launcher ends with its code.

// What a cached start works with, the main thread's own. The paths are for
// messages and the child's path as users see it; the folders are reached
// through the handles alone. The levels above the folder and the folder
// itself, once held, stay held until the launcher ends.
struct cache_run {
  // How the first start renames its copy into place: rename_open_file, but
  // in a launcher built for the tests (a scanner holding a new file).
  rename_call rename_into_place = rename_open_file;
  wchar_t folder_path[path_capacity] = {};
  // The level the folder lies in, and the folder's name there.
  HANDLE parent = nullptr;
  wchar_t folder_name[path_capacity] = {};
  // The folder the child runs from, once checked.
  HANDLE held_folder = nullptr;
  // The folder per-run directories are made in, which the start sweeps too.
  wchar_t temp_folder[path_capacity] = {};
  // A first start's copy beside the folder: its path.
  wchar_t partial_path[path_capacity] = {};
  // A first start's record of the entries it writes.
  cache_record_builder record;
};

// Whether the built-in texts name a cache folder and a build id.
bool is_cached_program();

// Where a cached start finds its build's folder.
enum class cache_choice {
  use_folder,    // whole (or healed at this start): the child starts from it
  healed,        // the same, after writing again files it had lost
  first_start,   // missing: this start unpacks it
  none,          // unusable, or not to be made: the start runs as without the cache
};

// Opens the cache folder's levels (made where missing) and the folder, and
// checks it against its record; a folder of the program's own that lost
// files is healed (unpacked through `reader` and `work`), one that holds
// what must not stay is retired so that this start unpacks it afresh. With
// a usable folder, its program's name and path are in `target`.
// `per_run_target` is the path a per-run directory would have: the start
// sweeps the leftovers of dead runs in its temp folder too.
cache_choice choose_cache_folder(cache_run& cache, shared_state& shared, attached_reader& reader, extraction& work,
                                 unpacked_target& target, const wchar_t* per_run_target);

// A first start's extraction: into a private directory beside the folder
// (its path, named when the folder was found missing, in
// `target.directory`), each file flushed, each entry noted in the record.
extraction_plan first_start_plan(cache_run& cache, unpacked_target& target, unpacking_progress& progress);

// After a first start's extraction: writes the record through the held
// directory and renames it into place (tried again for a few seconds while
// refused), then opens the folder as any start does. `use_folder` with the
// folder held; `copy_held` when the copy could not be put in place and the
// folder there is no usable one: the child then runs from the copy, which
// the clean-up removes as a per-run directory (no start unpacks twice);
// `none` when nothing usable came of it (nothing of the attempt is left).
enum class first_start_outcome { use_folder, copy_held, none };
first_start_outcome settle_first_start(cache_run& cache, shared_state& shared, attached_reader& reader,
                                       extraction& work, unpacked_target& target);

// What a cached start sweeps once its child runs: the temp folder's
// leftovers, those beside the cache folder, then other builds' folders.
leftover_places cache_sweep_places(cache_run& cache);
