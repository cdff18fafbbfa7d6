#pragma once
#include <windows.h>

#include <atomic>

#include "text/bounded_text.h"

// What the main thread shares with the console handler's clean-up, which the
// system runs on threads of its own at any time after the handler is
// registered (docs/architecture.md, "Threads and shared state"). The run
// has one, in static storage because the handler is given nothing but the
// event (launcher/cleanup.cpp); the main thread hands it to each phase that
// takes run steps or publishes the child. Each field says who writes it and
// under which lock.
struct shared_state {
  // Set once by the main thread, just before unpacking begins: a clean-up
  // touches the disk only from then on.
  std::atomic<bool> cleanup_armed{false};
  // Set once by the main thread, just before a child starts from a cache
  // folder: from then on a console event is the child's to answer, and a
  // clean-up removes nothing.
  std::atomic<bool> child_from_cache{false};

  // Every step of the main thread that changes the disk or starts the child
  // runs under `step_lock`; a clean-up stops the steps for good
  // (`steps_stopped`, under the lock) before it touches anything.
  SRWLOCK step_lock = SRWLOCK_INIT;
  bool steps_stopped = false;

  // Under the step lock: the held target directory, from its making until a
  // clean-up has emptied it through this handle (null before and after);
  // the folder it was made in, open since then, and its name there, through
  // which the emptied directory is removed (never by its path). Written by
  // the main thread in a run step; taken by a clean-up once steps are
  // stopped.
  HANDLE target_directory = nullptr;
  HANDLE target_base = nullptr;
  wchar_t target_name[path_capacity] = {};

  // Under the step lock: what a clean-up closes of an extraction that was
  // under way when the steps stopped (its open file, the directories it
  // holds), so that the directory can go. Set and cleared by the
  // extraction in run steps.
  void (*close_abandoned)(void* context) = nullptr;
  void* abandoned_context = nullptr;

  // Under `child_lock`: the running child's process handle. Only the main
  // thread owns it: it publishes the handle once the child runs and takes
  // it back (publishes null) before it closes it. A clean-up never uses the
  // published handle itself: under the lock it duplicates it into a handle
  // of its own, so the published one is closed exactly once, by the main
  // thread, after nobody can duplicate it any more.
  SRWLOCK child_lock = SRWLOCK_INIT;
  HANDLE child_process = nullptr;

  // Under `removal_lock`, taken by each clean-up: one removal of the held
  // target directory at a time, and the identity of the directory once its
  // contents are gone.
  SRWLOCK removal_lock = SRWLOCK_INIT;
  bool directory_emptied = false;
  BY_HANDLE_FILE_INFORMATION emptied_directory = {};
};

void publish_child_process_handle(shared_state& shared, HANDLE process);
// A handle of the running child's own for the caller, who must close it;
// null when no child runs. Safe on any thread at any time.
HANDLE duplicate_child_process_handle(shared_state& shared);

// Every step of the main thread that changes the disk or starts the child
// (making a directory or file, writing a chunk, starting the child) runs
// between begin_run_step and end_run_step. Once a clean-up has begun, no step
// begins again: the main thread waits in begin_run_step until the console
// event ends the process, so nothing is written after the clean-up started.
void begin_run_step(shared_state& shared);
void end_run_step(shared_state& shared);

// Waits for a step in progress to end and lets none begin any more.
void stop_run_steps(shared_state& shared);
