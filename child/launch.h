#pragma once
#include <windows.h>

// Starts the first entry as the child with the launcher's arguments, standard
// handles, current directory and environment (plus FELDRO_ONEFILE_PARENT and
// FELDRO_ONEFILE_BINARY), waits for it without a time limit and returns its
// exit code, or 1 when the code cannot be read. A child that cannot be
// started ends the launcher, leaving the unpacked files.
DWORD launch_child_and_wait(const wchar_t* child_path);

// A handle of the running child's own for the caller, who must close it;
// null when no child runs. Safe on any thread at any time.
HANDLE duplicate_child_process_handle();

// Sets the variable `name` (8-bit ASCII) in the launcher's own environment.
void set_environment_from_narrow_name(const char* name, const wchar_t* value);

// The launcher's own executable path, read once and kept.
const wchar_t* get_own_module_path();
