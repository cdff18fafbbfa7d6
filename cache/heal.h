#pragma once
#include <windows.h>

#include "cache/folder_check.h"
#include "base/shared_state.h"
#include "paths/entry_directories.h"

// Mending a cached program's folder that lost files or holds one of another
// size. Nothing of the attached data reaches the folder before its digest
// has matched: the files to write again are first unpacked, as any
// extraction unpacks, into a private directory beside the folder, and only
// then moved into the folder.

// Whether the entry `name` is one the heal writes: a file of `paths` (a
// record_paths) that the check found missing or of another size.
bool is_to_heal(void* paths, const wchar_t* name);

// Moves every file below the held directory `unpacked` into the held cache
// `folder`, at the same path, making the directories it needs there through
// the handles of the levels above (never through a link). Each file takes
// its name in one rename through its own handle that replaces what had the
// name: a hard link or a link there loses that name and the file it led to
// is never written. In run steps. False at the first file that cannot be
// put in place (another start holds the one there open, say); what was
// moved before stays, each file whole. `directories` (a finished
// extraction's) holds the levels of the folder made or found on the way.
bool place_healed_files(shared_state& shared, entry_directories& directories, HANDLE unpacked, HANDLE folder);
