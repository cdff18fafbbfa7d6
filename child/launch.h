#pragma once
#include <windows.h>

#include "child/application_name.h"
#include "child/command_line.h"
#include "base/shared_state.h"

// Told once the child runs, with its process (valid until the wait for it
// ends) and its id: whoever the run has listen (a splash, the sweep).
struct child_listener {
  void (*started)(void* context, HANDLE process, DWORD process_id);
  void* context;
};
inline constexpr size_t child_listener_capacity = 4;
struct child_listeners {
  child_listener each[child_listener_capacity] = {};
  size_t count = 0;
};

// What starting the child works with, the run's own (main thread): the job
// that ends the child with the launcher, never closed (it closes as the
// launcher ends); the child's command line; the launcher's own path; and
// room for the program's path as it is handed to the system.
struct child_launch {
  HANDLE job = nullptr;
  bool launcher_in_job = false;
  child_command_line command_line = {};
  command_line_scratch scratch = {};
  application_path unpacked_folder = {};  // what "{dir}" stands for
  own_module_path launcher_path = {};
  application_path verbatim_program = {};
  application_path plain_program = {};
};

// Starts the entry `program` of the held directory `folder` as the child,
// with the launcher's arguments, standard handles, current directory and
// environment (plus FELDRO_ONEFILE_PARENT and FELDRO_ONEFILE_BINARY), waits
// for it without a time limit and returns its exit code, or 1 when the code
// cannot be read. `folder` is read inside the run step that starts the
// child (a clean-up may have closed it before); null, or an empty
// `program`, when nothing was unpacked. `shown_path` is the program's path
// as the run names it. A child that cannot be started, or that is not the
// program the folder holds, ends the launcher, leaving the unpacked files.
// The child runs in a job that ends it when the launcher ends first. The
// child's start is published in `shared`, and each of `listeners` is told
// once it runs.
DWORD launch_child_and_wait(shared_state& shared, child_launch& launch, const HANDLE& folder, const wchar_t* program,
                            const wchar_t* shown_path, const child_listeners& listeners);

// Sets the variable `name` (8-bit ASCII) in the launcher's own environment.
void set_environment_from_narrow_name(const char* name, const wchar_t* value);
