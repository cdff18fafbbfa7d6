/*
 * Makes a run's target directory under a held base folder and, at the end, removes the temp levels
 * made on the way to it. The base is either the caller's handle or a temp folder opened here; when
 * that turns out to be another folder, the path text is rewritten to match. Base, name and
 * directory handle then go into the shared state, from where the base is closed before the levels
 * are removed.
 */
#include "paths/target_directory.h"

#include <cwchar>

#include "handles/facts.h"
#include "base/report.h"
#include "paths/base_folders.h"
#include "paths/directories.h"
#include "paths/private_security.h"
#include "paths/wide_text.h"

namespace {

// The folder and the name in it that `path` names.
bool split_path(const wchar_t* path, wchar_t (&folder)[path_capacity], wchar_t (&name)[path_capacity]) {
  folder[0] = 0;
  name[0] = 0;
  const wchar_t* last = std::wcsrchr(path, L'\\');
  // Both parts must be non-empty: "C:\a\b" gives "C:\a" and "b", while "C:\a\" has no name and
  // "\b" no folder.
  if (last == nullptr || last == path || last[1] == 0) {
    return false;
  }
  size_t length = 0;
  return append_bounded(folder, length, path, static_cast<size_t>(last - path), path_capacity) &&
         append_if_it_fits(name, last + 1);
}

// The temp folder of `place.path`, or for an elevated run on a volume that
// keeps no descriptors the system's; `place.path` is named again there.
HANDLE open_temp_base_of(const target_place& place, const wchar_t* temp, const wchar_t* name,
                         const wchar_t* first_path) {
  temp_base chosen;
  open_temp_base(temp, process_is_elevated(), keeps_security_descriptors, chosen, true, place.made_temp_levels);
  const bool same_folder = std::wcscmp(chosen.path, temp) == 0;
  // Without a fallback folder the plain message about the first file is enough; with one, the user
  // is told which other folder was tried.
  if (chosen.folder == nullptr && same_folder) {
    fail_open_for_writing(first_path);
  }
  if (chosen.folder == nullptr) {
    fail_folder_unfit(chosen.path, chosen.refusal);
  }
  if (!same_folder) {
    place.path[0] = 0;
    append_wide_text(place.path, chosen.path, path_capacity);
    append_wide_text(place.path, L"\\", path_capacity);
    append_wide_text(place.path, name, path_capacity);
  }
  return chosen.folder;
}

}  // namespace

void make_target_directory(shared_state& shared, const target_place& place, const wchar_t* first_path) {
  wchar_t folder[path_capacity];
  wchar_t name[path_capacity];
  if (!split_path(place.path, folder, name)) {
    fail_open_for_writing(first_path);
  }
  const HANDLE base = place.base != nullptr ? place.base : open_temp_base_of(place, folder, name, first_path);
  const HANDLE directory = create_private_directory(base, name, place.extra_access);
  if (directory == nullptr) {
    fail_open_for_writing(first_path);
  }
  shared.target_base = base;
  shared.target_name[0] = 0;
  append_wide_text(shared.target_name, name);
  shared.target_directory = directory;
}

void remove_made_temp_levels(shared_state& shared, made_levels& made) {
  if (made.count == 0) {
    return;
  }
  // An open handle on the temp folder could keep it, and with it the levels above, from going.
  if (shared.target_base != nullptr) {
    CloseHandle(shared.target_base);
    shared.target_base = nullptr;
  }
  remove_made_levels(made);
}
