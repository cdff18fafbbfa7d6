/*
 * Two slim locks, both taken exclusively, join the main thread and the clean-up threads.
 * begin_run_step returns holding step_lock and end_run_step releases it, so the two pair on one
 * thread and must not nest. The child handle has its own lock and can be duplicated during a long
 * step.
 */
#include "base/shared_state.h"

void begin_run_step(shared_state& shared) {
  AcquireSRWLockExclusive(&shared.step_lock);
  if (shared.steps_stopped) {
    // Released before sleeping for good, or stop_run_steps would block behind this thread.
    ReleaseSRWLockExclusive(&shared.step_lock);
    for (;;) {
      Sleep(INFINITE);
    }
  }
}

void end_run_step(shared_state& shared) {
  ReleaseSRWLockExclusive(&shared.step_lock);
}

void stop_run_steps(shared_state& shared) {
  AcquireSRWLockExclusive(&shared.step_lock);
  shared.steps_stopped = true;
  ReleaseSRWLockExclusive(&shared.step_lock);
}

void publish_child_process_handle(shared_state& shared, HANDLE process) {
  AcquireSRWLockExclusive(&shared.child_lock);
  shared.child_process = process;
  ReleaseSRWLockExclusive(&shared.child_lock);
}

HANDLE duplicate_child_process_handle(shared_state& shared) {
  HANDLE duplicate = nullptr;
  AcquireSRWLockExclusive(&shared.child_lock);
  if (shared.child_process != nullptr &&
      !DuplicateHandle(GetCurrentProcess(), shared.child_process, GetCurrentProcess(), &duplicate, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    duplicate = nullptr;
  }
  ReleaseSRWLockExclusive(&shared.child_lock);
  return duplicate;
}
