#pragma once
#include <windows.h>

#include <atomic>

#include "handles/bounded_text.h"

// Everything the main thread shares with the console handler's clean-up,
// which the system runs on threads of its own at any time after the
// handler is registered (docs/architecture.md, "Threads and shared state").
// Nothing else of the run is shared with it, but for what the clean-up
// closes of an extraction once run steps are stopped (the file being
// written and the directories it holds: close_abandoned_files) and the
// closing threads it waits for. What the decoding thread and the closing
// threads are given goes through their rings alone (threads/handoff_ring.h).
//
//   cleanup_armed, running_from_cache   main thread, once each; atomic
//   the target directory                main thread, in a run step; the
//                                       clean-up, once steps are stopped
//   the child's process handle          main thread; duplicated by the
//                                       clean-up, under its own lock
//   run steps                           the step lock; a clean-up stops them
//                                       for good before it touches anything
//
// Static storage, as the whole launcher's: it lives as long as the process.

// Set once, just before unpacking begins; clean-up touches the disk only
// from then on.
extern std::atomic<bool> cleanup_armed;

// Set once, just before the child of a program packed with --cache starts
// from its cache folder: no clean-up runs from then on.
extern std::atomic<bool> running_from_cache;

// The target directory, held against renaming and deletion from the moment
// it is made until the clean-up has emptied it through this handle; null
// before and after. Set by the main thread inside a run step, taken by the
// clean-up once steps are stopped.
extern HANDLE target_directory_handle;

// The folder the target directory was made in, open since then and never
// closed, and the target directory's name in it: the emptied directory is
// removed through them, never by its path. Set with target_directory_handle.
extern HANDLE target_base_folder;
extern wchar_t target_directory_name[path_capacity];

// The running child's process handle. Only the main thread owns it: it
// publishes the handle once the child runs, waits and reads the exit code
// through it, then takes it back (publishes null) and closes it, all while
// it alone could close it. A clean-up never uses the published handle
// itself: under the lock it duplicates it into a handle of its own, which
// it waits on, terminates through and closes. The lock makes "duplicate"
// and "take back" exclusive, so the published handle is closed exactly
// once, by the main thread, after nobody can duplicate it any more, and
// every clean-up of several events gets a handle of its own.
void publish_child_process_handle(HANDLE process);
// A handle of the running child's own for the caller, who must close it;
// null when no child runs. Safe on any thread at any time.
HANDLE duplicate_child_process_handle();

// Every step of the main thread that changes the disk or starts the child
// (making a directory or file, writing a chunk, starting the child) runs
// between begin_run_step and end_run_step. Once a clean-up has begun, no step
// begins again: the main thread waits in begin_run_step until the console
// event ends the process, so nothing is written after the clean-up started.
void begin_run_step();
void end_run_step();

// Waits for a step in progress to end and lets none begin any more.
void stop_run_steps();
