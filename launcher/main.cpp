#include <windows.h>

#include "launcher/cleanup.h"
#include "base/report.h"
#include "launcher/run.h"
#include "paths/path_spec.h"
#include "base/system32.h"
#include "paths/target_directory.h"
#include "paths/wide_text.h"

namespace {

// The run, in static storage: a few hundred kilobytes of buffers, and the
// closing threads and a console handler may still look at parts of it
// while the process ends.
run the_run;

void run_per_run(run& r) {
  r.mode = run_mode::per_run;
  r.target.directory[0] = 0;
  append_wide_text(r.target.directory, r.per_run_path);
}

// For a program packed with --cache, finds the build's folder: the run's
// mode.
void choose_where_to_run(run& r) {
  run_per_run(r);
  if (!is_cached_program()) {
    return;
  }
  unpacked_target found;
  switch (choose_cache_folder(r.cache, *r.shared, r.reader, r.unpacking, found, r.per_run_path)) {
    case cache_choice::use_folder:
      r.mode = run_mode::cached;
      r.target = found;
      break;
    case cache_choice::healed:
      r.mode = run_mode::healed;
      r.target = found;
      break;
    case cache_choice::first_start:
      r.mode = run_mode::first_start;
      break;
    case cache_choice::none:
      break;
  }
}

// The one unpacking of a run, by the plan its mode gives: the per-run
// directory, or a first start's copy beside the cache folder.
void unpack(run& r, const extraction_plan& plan) {
  open_attached_data(r.reader);
  r.shared->cleanup_armed.store(true);
  start_splash(r.splash, r.progress);
  extract_attached_files(*r.shared, r.reader, r.unpacking, plan, r.target.program);
  close_attached_data(r.reader);
  name_program_path(r.target);
}

void unpack_by_mode(run& r) {
  if (r.mode == run_mode::first_start) {
    unpack(r, first_start_plan(r.cache, r.target, r.progress));
    switch (settle_first_start(r.cache, *r.shared, r.reader, r.unpacking, r.target)) {
      case first_start_outcome::use_folder:
        r.mode = run_mode::cached;
        break;
      case first_start_outcome::copy_held:
        r.mode = run_mode::copy_held;
        break;
      case first_start_outcome::none:
        run_per_run(r);  // as without the cache
        break;
    }
  }
  if (r.mode == run_mode::per_run) {
    unpack(r, {{nullptr, r.target.directory, 0, &r.temp_levels}, false, {nullptr, nullptr}, &r.progress});
  }
}

// The one start of the child, from wherever the mode put the files; the
// splash and the sweep are told once it runs.
DWORD start_child(run& r) {
  const bool from_cache = r.mode == run_mode::cached || r.mode == run_mode::healed;
  if (from_cache) {
    // From here on a console event leaves the disk alone and the child to
    // answer it.
    r.shared->child_from_cache.store(true);
    r.sweep.places = cache_sweep_places(r.cache);
  } else if (r.mode == run_mode::copy_held) {
    r.sweep.places = cache_sweep_places(r.cache);
  } else {
    r.sweep.places = {r.shared->target_base, nullptr, nullptr, nullptr, nullptr};
  }
  child_listeners listeners;
  listeners.each[listeners.count++] = {start_leftover_sweep, &r.sweep};
  listeners.each[listeners.count++] = {note_child_for_splash, &r.splash};
  const HANDLE& folder = from_cache ? r.cache.held_folder : r.shared->target_directory;
  return launch_child_and_wait(*r.shared, r.child, folder, r.target.program, r.target.program_path, listeners);
}

// The run's end: the splash gone, what the run holds of a directory of its
// own removed (nothing of a cache folder), the sweep over or its budget
// spent.
void finish(run& r) {
  end_splash(r.splash);
  cleanup_child_and_target(*r.shared);
  // The temp folder stays held while the sweep may still use it.
  if (wait_for_leftover_sweep(r.sweep)) {
    remove_made_temp_levels(*r.shared, r.temp_levels);
  }
}

}  // namespace

int run_launcher(const run_seams& seams) {
  run& r = the_run;
  r.shared = &shared_with_handler();
  r.unpacking.write = seams.write_chunk;
  r.cache.rename_into_place = seams.rename_into_place;
  restrict_dll_search();
  if (!expand_path_spec(r.per_run_path, target_directory_spec, path_capacity)) {
    fail_spec_expansion(target_directory_spec);
  }
  if (!SetConsoleCtrlHandler(console_signal_handler, TRUE)) {
    fail_with_message("Error, failed to register signal handler.", remedy::start_again);
  }
  choose_where_to_run(r);
  unpack_by_mode(r);
  const DWORD exit_code = start_child(r);
  finish(r);
  // The runtime passes this on to exit, and the process status keeps all 32 bits.
  return static_cast<int>(exit_code);
}
