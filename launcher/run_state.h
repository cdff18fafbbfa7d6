#pragma once
#include <windows.h>

#include <atomic>

#include "handles/bounded_text.h"

// State that the main thread shares with the console signal handler.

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

// Every step of the main thread that changes the disk or starts the child
// (making a directory or file, writing a chunk, starting the child) runs
// between begin_run_step and end_run_step. Once a clean-up has begun, no step
// begins again: the main thread waits in begin_run_step until the console
// event ends the process, so nothing is written after the clean-up started.
void begin_run_step();
void end_run_step();

// Waits for a step in progress to end and lets none begin any more.
void stop_run_steps();
