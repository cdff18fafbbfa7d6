#pragma once
#include <windows.h>

#include "cache/folder_check.h"

// Writes again, into the held cache `folder`, the files a check found
// missing or of another size (`paths`), from the attached data, which it
// opens and closes: each through the handles of the levels above it, made
// where missing, flushed to the disk before it is closed; every other entry
// is read past. A stream that fails its digest ends the run, as it does
// when unpacking. False at the first file that cannot be written (one that
// another start of the program holds open, say): the start then runs as
// without the cache, and the folder is healed by a later start.
bool heal_cache_folder(HANDLE folder, const record_paths& paths);
