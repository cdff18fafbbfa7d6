/*
 * Opens the folder a run will work in and, for an elevated run, rejects one whose volume fails the
 * check. The temp folder has a fallback in the system's Windows directory, while the cache folder
 * has none. A returned handle belongs to the caller.
 */
#include "paths/base_folders.h"

#include "paths/directories.h"

namespace {

constexpr char cannot_open[] = "it cannot be opened";
constexpr char keeps_no_descriptors[] = "its volume keeps no security descriptors";
constexpr wchar_t system_temp_name[] = L"\\Temp";

// Opens `path` as a base; null with the reason when it is not fit.
HANDLE open_fit_folder(const wchar_t* path, bool make_missing, bool elevated, volume_check check,
                       const char*& refusal, made_levels* made = nullptr) {
  const HANDLE folder = open_base_folder(path, make_missing, made);
  refusal = folder == nullptr ? cannot_open : nullptr;
  if (folder != nullptr && elevated && !check(folder)) {
    CloseHandle(folder);
    refusal = keeps_no_descriptors;
    return nullptr;
  }
  return folder;
}

}  // namespace

void open_temp_base(const wchar_t* temp, bool elevated, volume_check check, temp_base& chosen, bool make_missing,
                    made_levels* made) {
  chosen = {};
  append_if_it_fits(chosen.path, temp);
  chosen.folder = open_fit_folder(temp, make_missing, elevated, check, chosen.refusal, made);
  // Compares addresses, not text, so refusals have to come from the named arrays above. A folder
  // that merely could not be opened gets no fallback.
  if (chosen.folder != nullptr || chosen.refusal != keeps_no_descriptors) {
    return;
  }
  chosen.path[0] = 0;
  const UINT length = GetSystemWindowsDirectoryW(chosen.path, path_capacity);
  // A drive root ends in a backslash: "C:\" is cut to "C:", so that appending gives "C:\Temp"
  // without a doubled separator.
  if (length > 0 && length < path_capacity && chosen.path[length - 1] == L'\\') {
    chosen.path[length - 1] = 0;  // the root of a drive
  }
  // Zero means the call failed; a length at or above the capacity means the buffer was too small.
  if (length == 0 || length >= path_capacity || !append_if_it_fits(chosen.path, system_temp_name)) {
    chosen.refusal = cannot_open;
    return;
  }
  // Missing levels are not made here: the system's temp folder has to exist already.
  chosen.folder = open_fit_folder(chosen.path, false, elevated, check, chosen.refusal);
}

HANDLE open_cache_base(const wchar_t* folder, bool elevated, volume_check check) {
  const char* refusal = nullptr;
  return open_fit_folder(folder, true, elevated, check, refusal);
}
