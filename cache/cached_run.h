#pragma once
#include <windows.h>

// A program packed with --cache: unpacked once into its build's folder below
// the local application-data folder, and started from that folder by every
// later start without unpacking anything.
//
// The first start unpacks into a fresh private directory beside the folder,
// writes the completion record last, and renames the directory to the
// folder's name in one step that fails if the name is taken. A start uses
// the folder only when it is a plain directory (no link), for an elevated
// program has the descriptor this program gives its own directories, and
// holds exactly the files its record lists, of this build and of their
// sizes; it then holds the folder open, without sharing deletion, until it
// ends. No clean-up runs for a child started from the folder: console
// events are the child's to answer, and the launcher ends with its code.

#include "handles/changes.h"

// How the first start renames its copy into place: rename_open_file, but in
// a launcher built for the tests.
extern rename_call cache_folder_rename;

// Whether the built-in texts name a cache folder and a build id.
bool is_cached_program();

// Starts the child from the cache folder, unpacking into it first when it
// is missing, and gives its exit code; a first start that could not put its
// copy in place (the name taken by something unusable, or the rename refused
// for a few seconds) runs the child from that copy instead, which the
// clean-up that follows removes, so no start unpacks twice. False when the
// folder is unusable or cannot be made, and nothing was unpacked: the caller
// then runs as without the cache, and nothing of this attempt is left but
// the folder it found. The caller runs the clean-up after it either way.
// `per_run_target` is the path a per-run directory would have: the start
// sweeps the leftovers of dead runs in its temp folder too.
bool run_from_cache(DWORD& exit_code, const wchar_t* per_run_target);
