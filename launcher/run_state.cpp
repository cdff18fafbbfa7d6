#include "launcher/run_state.h"

std::atomic<bool> cleanup_armed{false};
std::atomic<bool> running_from_cache{false};
HANDLE target_directory_handle = nullptr;
HANDLE target_base_folder = nullptr;
wchar_t target_directory_name[path_capacity];

namespace {

SRWLOCK run_step_lock = SRWLOCK_INIT;
bool run_steps_stopped = false;  // under run_step_lock

}  // namespace

void begin_run_step() {
  AcquireSRWLockExclusive(&run_step_lock);
  if (run_steps_stopped) {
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
