/*
 * Two exclusive locks order the main thread against the clean-up: run_step_lock stays held for a
 * whole step, child_process_handle_lock only while the child's handle is replaced or duplicated.
 * The target directory's plain globals have no lock of their own and rely on the step protocol.
 */
#include "launcher/run_state.h"

std::atomic<bool> cleanup_armed{false};
std::atomic<bool> running_from_cache{false};
HANDLE target_directory_handle = nullptr;
HANDLE target_base_folder = nullptr;
wchar_t target_directory_name[path_capacity];

namespace {

HANDLE child_process_handle = nullptr;         // under child_process_handle_lock
SRWLOCK child_process_handle_lock = SRWLOCK_INIT;
SRWLOCK run_step_lock = SRWLOCK_INIT;
bool run_steps_stopped = false;  // under run_step_lock

}  // namespace

// Returns with run_step_lock held, for end_run_step on the same thread to release; SRW locks are
// not recursive, so a nested step would deadlock.
void begin_run_step() {
  AcquireSRWLockExclusive(&run_step_lock);
  if (run_steps_stopped) {
    // Released before parking, or a later stop_run_steps would block forever.
    ReleaseSRWLockExclusive(&run_step_lock);
    for (;;) {
      Sleep(INFINITE);
    }
  }
}

void end_run_step() {
  ReleaseSRWLockExclusive(&run_step_lock);
}

void stop_run_steps() {
  AcquireSRWLockExclusive(&run_step_lock);
  run_steps_stopped = true;
  ReleaseSRWLockExclusive(&run_step_lock);
}

void publish_child_process_handle(HANDLE process) {
  AcquireSRWLockExclusive(&child_process_handle_lock);
  child_process_handle = process;
  ReleaseSRWLockExclusive(&child_process_handle_lock);
}

HANDLE duplicate_child_process_handle() {
  HANDLE duplicate = nullptr;
  AcquireSRWLockExclusive(&child_process_handle_lock);
  if (child_process_handle != nullptr &&
      !DuplicateHandle(GetCurrentProcess(), child_process_handle, GetCurrentProcess(), &duplicate, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    // A failed duplication reads to the caller as no running child.
    duplicate = nullptr;
  }
  ReleaseSRWLockExclusive(&child_process_handle_lock);
  return duplicate;
}
