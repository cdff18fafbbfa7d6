#pragma once
#include <windows.h>

// The leftovers of runs whose launcher is gone (killed, or ended with a file
// still held), removed by a later run of any program packed with this tool:
// per-run directories ("onefile_PID_TIME") in the temp folder, and beside a
// cache folder the ".partial-PID-TIME" and ".heal-PID-TIME" directories of
// dead first starts and heals.
//
// A leftover is removed only when the launcher its name tells of no longer
// runs (no process of that id, one started after TIME, or one that ended),
// it is a plain directory with this program's own private descriptor (the
// same owner, so nothing of another user, and the same DACL and label), and
// nothing in it is a junction, link or other reparse point: the removal stops
// for good at the first listing that shows one. It is removed through
// handles, each entry relative to its directory, never following a link, in
// one walk that looks for links as it removes; a file with another name
// elsewhere loses only this name, its attributes unchanged (a read-only one
// keeps it where the system cannot remove it without). Every step keeps to
// the time budget; what the budget leaves is left to later runs, each
// taking its share.

struct leftover_places {
  // The folder per-run directories are made in, held by the run; null: the
  // temp folder that `temp_path` names is opened for the sweep (not made).
  HANDLE temp_folder;
  const wchar_t* temp_path;
  // The level a cache folder lies in, held by the run; null without one.
  HANDLE cache_parent;
  // More for the sweep's thread once the leftovers are done, before the
  // same deadline (a cached program retires its other builds); null: none.
  void (*then)(void* context, ULONGLONG deadline_tick);
  void* then_context;
};

// How long the removal of dead runs' leftovers may take, beside the child.
inline constexpr DWORD sweep_budget_ms = 2000;

// The one sweep of a run: where it sweeps, by when, and its thread. The
// main thread fills the places and starts it; the sweep's thread reads
// them, and the main thread waits for it at the end.
struct leftover_sweep {
  leftover_places places = {};
  ULONGLONG deadline_tick = 0;
  HANDLE thread = nullptr;
};

// Sweeps `sweep.places` on a thread of its own within sweep_budget_ms: a
// child_listener's note, once the child runs (`context` is the sweep). A
// process that ends first (a console event) ends it wherever it is, which
// leaves nothing half done that a later sweep cannot finish.
void start_leftover_sweep(void* context, HANDLE child, DWORD child_id);

// Returns once the sweep is over or its budget is spent, whichever comes
// first: at the end of a run, so that a child that ends at once does not cut
// it short, and no run waits longer for it than the budget however much the
// leftovers hold. True with no sweep started; false when the sweep is still
// at work: what it was handed must then stay open until the process ends.
bool wait_for_leftover_sweep(leftover_sweep& sweep);

// The same, on the caller's thread; for the tests.
void sweep_leftovers(const leftover_places& places, ULONGLONG deadline_tick);

// Whether the launcher of process `pid`, which named its directories at
// `time` (100 ns units since 1601, as the name holds it), no longer runs.
// A process that cannot be asked counts as running.
bool launcher_has_ended(DWORD pid, ULONGLONG time);
