#include "launcher/cleanup.h"

#include "attached/extract.h"
#include "child/launch.h"
#include "handles/remove_tree.h"
#include "launcher/run_state.h"

namespace {

constexpr DWORD child_grace_milliseconds = 5000;
constexpr UINT terminated_child_exit_code = 0;
constexpr int further_removal_attempts = 20;
constexpr DWORD removal_pause_milliseconds = 100;

// One removal at a time: they share the held handle, which the one that
// empties the directory closes.
SRWLOCK removal_lock = SRWLOCK_INIT;
BY_HANDLE_FILE_INFORMATION emptied_directory;  // under removal_lock
bool directory_emptied = false;                // under removal_lock

// The contents go through the held handle. The directory itself can only go
// once that handle is closed (a handle that could delete it would keep every
// program that opens the directory without sharing deletion out of it for the
// whole run), and then, through the folder it was made in, only if what
// stands at its name there is the same directory.
// A directory that stood at the target path before the run was never held:
// nothing in it is touched.
bool remove_step() {
  if (!directory_emptied) {
    if (target_directory_handle == nullptr || !remove_tree_contents(target_directory_handle) ||
        !GetFileInformationByHandle(target_directory_handle, &emptied_directory)) {
      return false;
    }
    CloseHandle(target_directory_handle);
    target_directory_handle = nullptr;
    directory_emptied = true;
  }
  return remove_directory_if_same(target_base_folder, target_directory_name, emptied_directory);
}

void remove_target_directory() {
  AcquireSRWLockExclusive(&removal_lock);
  close_abandoned_files();
  if (target_directory_handle != nullptr) {
    for (int attempt = 0; !remove_step() && attempt < further_removal_attempts; ++attempt) {
      Sleep(removal_pause_milliseconds);
    }
  }
  ReleaseSRWLockExclusive(&removal_lock);
}

// A child started from the cache folder gets the event itself, through the
// console it shares, and answers it as it will; nothing is removed. The
// launcher waits for it, and its main thread then ends it with the child's
// exit code. With no child started (none will start now), the system's
// handling ends the launcher.
BOOL leave_event_to_cached_child() {
  stop_run_steps();
  const HANDLE child = duplicate_child_process_handle();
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

BOOL WINAPI console_signal_handler(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      if (running_from_cache.load()) {
        return leave_event_to_cached_child();
      }
      cleanup_child_and_target();
      break;
    default:
      break;
  }
  return FALSE;
}

void cleanup_child_and_target() {
  // From here on the main thread writes nothing and starts no child.
  stop_run_steps();
  const HANDLE child = duplicate_child_process_handle();
  if (child != nullptr) {
    if (WaitForSingleObject(child, child_grace_milliseconds) != WAIT_OBJECT_0) {
      TerminateProcess(child, terminated_child_exit_code);
    }
    CloseHandle(child);
  }
  if (cleanup_armed.load()) {
    remove_target_directory();
  }
}
