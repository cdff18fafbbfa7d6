#pragma once
#include <windows.h>

#include "paths/leftovers.h"

// Told once the child runs, with its process (valid until the wait for it
// ends) and its id.
struct child_running_note {
  void (*note)(void* context, HANDLE process, DWORD process_id);
  void* context;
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
// The child runs in a job that ends it when the launcher ends first.
// Once the child runs, the leftovers of dead runs in `sweep` (when given)
// are removed on a thread of their own, and `running` is told (when its
// note is not null).
DWORD launch_child_and_wait(const HANDLE& folder, const wchar_t* program, const wchar_t* shown_path,
                            const leftover_places* sweep, child_running_note running);

// Sets the variable `name` (8-bit ASCII) in the launcher's own environment.
void set_environment_from_narrow_name(const char* name, const wchar_t* value);
