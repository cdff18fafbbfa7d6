#include "launcher/cleanup.h"

#include "handles/remove_tree.h"

namespace {

constexpr DWORD child_grace_milliseconds = 5000;
constexpr UINT terminated_child_exit_code = 0;
constexpr int further_removal_attempts = 20;
constexpr DWORD removal_pause_milliseconds = 100;

// The run's one shared state, in static storage: the handler may run at any
// moment of the process, and is given nothing but the event.
shared_state the_shared_state;

// The contents go through the held handle. The directory itself can only go
// once that handle is closed (a handle that could delete it would keep every
// program that opens the directory without sharing deletion out of it for the
// whole run), and then, through the folder it was made in, only if what
// stands at its name there is the same directory.
// A directory that stood at the target path before the run was never held:
// nothing in it is touched. Under the removal lock, once steps are stopped.
bool remove_step(shared_state& shared) {
  if (!shared.directory_emptied) {
    if (shared.target_directory == nullptr || !remove_tree_contents(shared.target_directory) ||
        !GetFileInformationByHandle(shared.target_directory, &shared.emptied_directory)) {
      return false;
    }
    CloseHandle(shared.target_directory);
    shared.target_directory = nullptr;
    shared.directory_emptied = true;
  }
  return remove_directory_if_same(shared.target_base, shared.target_name, shared.emptied_directory);
}

void remove_target_directory(shared_state& shared) {
  AcquireSRWLockExclusive(&shared.removal_lock);
  if (shared.close_abandoned != nullptr) {
    shared.close_abandoned(shared.abandoned_context);
  }
  if (shared.target_directory != nullptr) {
    for (int attempt = 0; !remove_step(shared) && attempt < further_removal_attempts; ++attempt) {
      Sleep(removal_pause_milliseconds);
    }
  }
  ReleaseSRWLockExclusive(&shared.removal_lock);
}

// A child started from the cache folder gets the event itself, through the
// console it shares, and answers it as it will; nothing is removed. The
// launcher waits for it, and its main thread then ends it with the child's
// exit code. With no child started (none will start now), the system's
// handling ends the launcher.
BOOL leave_event_to_cached_child(shared_state& shared) {
  stop_run_steps(shared);
  const HANDLE child = duplicate_child_process_handle(shared);
  if (child == nullptr) {
    return FALSE;
  }
  WaitForSingleObject(child, INFINITE);
  CloseHandle(child);
  for (;;) {
    Sleep(INFINITE);
  }
}

}  // namespace

shared_state& shared_with_handler() {
  return the_shared_state;
}

BOOL WINAPI console_signal_handler(DWORD event) {
  return handle_console_event(shared_with_handler(), event);
}

BOOL handle_console_event(shared_state& shared, DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      if (shared.child_from_cache.load()) {
        return leave_event_to_cached_child(shared);
      }
      cleanup_child_and_target(shared);
      break;
    default:
      break;
  }
  return FALSE;
}

void cleanup_child_and_target(shared_state& shared) {
  // From here on the main thread writes nothing and starts no child.
  stop_run_steps(shared);
  const HANDLE child = duplicate_child_process_handle(shared);
  if (child != nullptr) {
    if (WaitForSingleObject(child, child_grace_milliseconds) != WAIT_OBJECT_0) {
      TerminateProcess(child, terminated_child_exit_code);
    }
    CloseHandle(child);
  }
  if (shared.cleanup_armed.load()) {
    remove_target_directory(shared);
  }
}
