#include <windows.h>

#include "attached/extract.h"
#include "attached/reader.h"
#include "child/launch.h"
#include "launcher/cached_run.h"
#include "launcher/cleanup.h"
#include "launcher/report.h"
#include "launcher/run_state.h"
#include "paths/path_spec.h"

// The whole run, once, on the main thread. Every failure ends the process
// inside the phase that meets it; from the arming of clean-up on, a failure
// leaves what was unpacked so far.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  if (!expand_path_spec(target_directory, target_directory_spec, path_capacity)) {
    fail_spec_expansion(target_directory_spec);
  }
  if (!SetConsoleCtrlHandler(console_signal_handler, TRUE)) {
    fail_with_message("Error, failed to register signal handler.");
  }
  if (DWORD cached_exit_code = 0; is_cached_program() && run_from_cache(cached_exit_code)) {
    return static_cast<int>(cached_exit_code);
  }
  open_attached_data();
  cleanup_armed.store(true);
  extract_attached_files(target_directory);
  close_attached_data();
  const DWORD exit_code = launch_child_and_wait(child_executable_path);
  cleanup_child_and_target();
  // The runtime passes this on to exit, and the process status keeps all 32 bits.
  return static_cast<int>(exit_code);
}
