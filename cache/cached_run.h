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

// Whether the built-in texts name a cache folder and a build id.
bool is_cached_program();

// Starts the child from the cache folder, unpacking into it first when it
// is missing, and gives its exit code. False when the folder is unusable or
// cannot be made: the caller then runs as without the cache, and nothing of
// this attempt is left but the folder it found.
bool run_from_cache(DWORD& exit_code);
