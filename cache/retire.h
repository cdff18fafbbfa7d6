#pragma once
#include <windows.h>

// Folders of a cached program that no start may use any more: its own
// build's folder when it must be replaced, and the folders of its other
// builds.

// Takes the folder `name` of the held level `parent` away from every start
// and removes it: opened for deletion, which fails while any start holds it
// (a start's handle shares no deletion), kept only if `fit` says so through
// that handle, renamed to NAME.old-PID-TIME beside it in one step, then
// removed through handles until `deadline_tick` (of GetTickCount64; 0:
// none). True once the name is free; what the deadline leaves is a dead
// run's leftover for a later start to sweep.
bool retire_folder(HANDLE parent, const wchar_t* name, bool (*fit)(void* context, HANDLE folder), void* context,
                   ULONGLONG deadline_tick);

// The folders of other builds beside this build's `own_name` in `parent`
// (COMPANY\PRODUCT): each that is complete (its record reads and names the
// build its name ends with) and the program's own (the private descriptor)
// and held by no start is retired, but for the most recently made of them,
// which stays so that two versions can run by turns without unpacking at
// each turn. So at most two builds' folders stay, however many came before.
void retire_other_builds(HANDLE parent, const wchar_t* own_name, ULONGLONG deadline_tick);
