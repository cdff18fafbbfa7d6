#pragma once
#include <windows.h>

#include "text/bounded_text.h"
#include "paths/directories.h"

// The base folders a run works in, chosen once and held. An elevated run
// uses a folder only on a local volume that keeps security descriptors:
// elsewhere its private descriptor would be dropped without a word, and a
// descriptor read back would prove nothing.

// Whether a folder's volume is fit for the elevated run (keeps_security_
// descriptors, or a stand-in in the tests).
using volume_check = bool (*)(HANDLE folder);

struct temp_base {
  HANDLE folder = nullptr;
  wchar_t path[path_capacity] = {};  // the folder chosen
  const char* refusal = nullptr;     // why none could be, when folder is null
};

// Opens the temp folder `temp` (its missing levels made, unless not
// `make_missing`, and held in `made` when given) as the base of a per-run
// target directory. For an elevated run on a volume that `check`
// refuses, the system's own temp folder instead: "Temp" in the directory
// GetSystemWindowsDirectoryW names, never taken from the environment, and
// checked the same way. Leaves the folder chosen open in `chosen`, or a
// refusal that names the reason with the last folder tried in `chosen.path`.
void open_temp_base(const wchar_t* temp, bool elevated, volume_check check, temp_base& chosen,
                    bool make_missing = true, made_levels* made = nullptr);

// Opens the local application-data folder `folder` (its missing levels
// made) as the base of a cache folder; null when it cannot be opened, or
// for an elevated run when `check` refuses its volume.
HANDLE open_cache_base(const wchar_t* folder, bool elevated, volume_check check);
