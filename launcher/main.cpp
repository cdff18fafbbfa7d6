#include <windows.h>

#include "attached/extract.h"
#include "attached/reader.h"
#include "child/launch.h"
#include "cache/cached_run.h"
#include "launcher/cleanup.h"
#include "launcher/report.h"
#include "launcher/run_state.h"
#include "paths/leftovers.h"
#include "paths/path_spec.h"
#include "paths/system32.h"
#include "paths/target_directory.h"
#include "paths/wide_text.h"
#include "splash/splash.h"

namespace {

// The per-run target directory's path, and the program's path in it: for
// messages and the child's path when the system gives no better. Main
// thread only.
wchar_t target_directory[path_capacity];
wchar_t program_path[path_capacity];
// What the extraction has written, for the splash's bar.
unpacking_progress progress;

// Unpacks into a fresh private directory in the temp folder and runs the
// program from it.
DWORD run_from_target_directory() {
  open_attached_data();
  cleanup_armed.store(true);
  program_name program;
  start_splash(progress);
  extract_attached_files({{nullptr, target_directory, 0}, false, {nullptr, nullptr}, &progress}, program);
  close_attached_data();
  if (program[0] != 0) {
    append_wide_text(program_path, target_directory);
    append_wide_text(program_path, L"\\");
    append_wide_text(program_path, program);
  }
  const leftover_places sweep = {target_base_folder, nullptr, nullptr, nullptr, nullptr};
  return launch_child_and_wait(target_directory_handle, program, program_path, &sweep,
                               {note_child_for_splash, nullptr});
}

}  // namespace

// The whole run, once, on the main thread. Every failure ends the process
// inside the phase that meets it; from the arming of clean-up on, a failure
// leaves what was unpacked so far.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  restrict_dll_search();
  if (!expand_path_spec(target_directory, target_directory_spec, path_capacity)) {
    fail_spec_expansion(target_directory_spec);
  }
  if (!SetConsoleCtrlHandler(console_signal_handler, TRUE)) {
    fail_with_message("Error, failed to register signal handler.");
  }
  DWORD exit_code = 0;
  if (!(is_cached_program() && run_from_cache(exit_code, target_directory))) {
    exit_code = run_from_target_directory();
  }
  end_splash();
  // Removes what the run holds of a directory of its own (nothing of a cache
  // folder).
  cleanup_child_and_target();
  // The temp folder stays held while the sweep may still use it.
  if (wait_for_leftover_sweep()) {
    remove_made_temp_levels();
  }
  // The runtime passes this on to exit, and the process status keeps all 32 bits.
  return static_cast<int>(exit_code);
}
