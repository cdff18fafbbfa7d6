/*
 * Retires build folders in two walks over their parent directory. The first, find_newest, settles
 * which complete folder of another build is to stay; the second, retire_if_old, passes the others
 * to retire_folder, which renames and then empties them. Both walks share one other_builds,
 * holding the deadline, the reference descriptor and the name chosen so far, so their order
 * matters. is_complete_and_own serves both: called directly in the first walk and as the `fit`
 * callback in the second.
 */
#include "cache/retire.h"

#include <cwchar>

#include "cache/record.h"
#include "text/bounded_text.h"
#include "handles/changes.h"
#include "handles/facts.h"
#include "handles/open.h"
#include "handles/remove_tree.h"
#include "handles/tree_walk.h"
#include "base/built_in_texts_layout.h"
#include "paths/directories.h"
#include "paths/path_spec.h"
#include "paths/private_security.h"
#include "paths/wide_text.h"
#include "text/hex_digits.h"

namespace {

// DELETE serves both the rename and the final deletion mark, so one handle holds the folder from
// the check to its removal.
constexpr ACCESS_MASK retire_access =
    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | READ_CONTROL | DELETE;
// Others may go on reading what they hold open, no one may open it to
// delete or rename it.
constexpr ULONG retire_sharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr size_t build_id_digits = built_in_texts_layout::build_id_digits;

// The build id a name "VERSION-BUILD" ends with, terminated in `id`.
bool build_of(const wchar_t* name, size_t units, wchar_t (&id)[build_id_digits + 1]) {
  // At least one unit must stand before the dash. If ids had 4 digits, "1-00af" would pass with
  // its 6 units and the dash at index 1, while "-00af" would be too short.
  if (units <= build_id_digits + 1 || name[units - build_id_digits - 1] != L'-') {
    return false;
  }
  for (size_t index = 0; index < build_id_digits; ++index) {
    id[index] = name[units - build_id_digits + index];
    if (lowercase_hex_value(id[index]) < 0) {
      return false;
    }
  }
  id[build_id_digits] = 0;
  return true;
}

// `name` comes from a directory listing and need not be terminated, so only `other` is measured,
// and the lengths must match before the units are compared.
bool same_name(const wchar_t* name, size_t units, const wchar_t* other) {
  return std::wcslen(other) == units && _wcsnicmp(name, other, units) == 0;
}

struct other_builds {
  const wchar_t* own_name;
  HANDLE reference;  // the private descriptor, made beside them
  ULONGLONG deadline;
  // Stays 0, and `newest` empty, until a real build is found; an empty `newest` matches no listed
  // name.
  ULONGLONG newest_time = 0;
  wchar_t newest[path_capacity] = {};
};

// Judges by the listing alone, without opening anything. The length limit makes sure that the name
// fits the path_capacity buffers it is copied to later.
bool is_other_build(const other_builds& builds, const walk_entry& entry) {
  const size_t units = entry.listed.FileNameLength / sizeof(wchar_t);
  wchar_t id[build_id_digits + 1];
  return is_plain_directory(entry.listed.FileAttributes) && units < path_capacity &&
         build_of(entry.listed.FileName, units, id) && !same_name(entry.listed.FileName, units, builds.own_name);
}

struct build_folder {
  const other_builds& builds;
  const wchar_t* id;
};

bool is_complete_and_own(void* context, HANDLE folder) {
  const build_folder& build = *static_cast<build_folder*>(context);
  cache_record_view record;
  // The descriptor is compared first, so no record is read from a folder that is not the program's
  // own.
  if (!has_same_descriptor(folder, build.builds.reference) || !read_cache_record(folder, build.id, record)) {
    return false;
  }
  free_cache_record(record);
  return true;
}

// The listed entry's name in `name` and the build id it ends with in `id`.
void take_build_name(const walk_entry& entry, wchar_t (&name)[path_capacity], wchar_t (&id)[build_id_digits + 1]) {
  const size_t units = entry.listed.FileNameLength / sizeof(wchar_t);
  size_t length = 0;
  name[0] = 0;
  append_bounded(name, length, entry.listed.FileName, units, path_capacity);
  // The result can be ignored because callers come here only after is_other_build has accepted the
  // same name.
  build_of(name, units, id);
}

// Whether the other build's folder `entry` is a real build of this
// program's: its record reads and names the build its name ends with, and
// it has the private descriptor. Any directory can be given such a name.
bool is_real_build(other_builds& builds, const walk_entry& entry) {
  wchar_t name[path_capacity];
  wchar_t id[build_id_digits + 1];
  take_build_name(entry, name, id);
  HANDLE folder = nullptr;
  if (!NT_SUCCESS(open_relative(entry.parent, name,
                                {FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL, share_all, FILE_OPEN,
                                 FILE_DIRECTORY_FILE},
                                folder))) {
    return false;
  }
  build_folder build = {builds, id};
  const bool real = is_plain_directory_entry(entry.parent, name, std::wcslen(name), folder) &&
                    is_complete_and_own(&build, folder);
  CloseHandle(folder);
  return real;
}

walk_step find_newest(void* context, const walk_entry& entry) {
  other_builds& builds = *static_cast<other_builds*>(context);
  // Stopping makes the walk report failure, and retire_other_builds then skips the second walk:
  // with the newest build not settled, the wrong folder could go.
  if (GetTickCount64() > builds.deadline) {
    return walk_step::stop;
  }
  const ULONGLONG made = static_cast<ULONGLONG>(entry.listed.CreationTime.QuadPart);
  // The costly check, which opens the folder and reads its record, comes last. With folders made
  // at 100, 300 and 200, the third is never opened. Of two made at the same time, the later listed
  // wins.
  if (is_other_build(builds, entry) && made >= builds.newest_time && is_real_build(builds, entry)) {
    builds.newest_time = made;
    builds.newest[0] = 0;
    size_t length = 0;
    append_bounded(builds.newest, length, entry.listed.FileName, entry.listed.FileNameLength / sizeof(wchar_t),
                   path_capacity);
  }
  return walk_step::next;
}

walk_step retire_if_old(void* context, const walk_entry& entry) {
  other_builds& builds = *static_cast<other_builds*>(context);
  if (GetTickCount64() > builds.deadline) {
    return walk_step::stop;
  }
  const size_t units = entry.listed.FileNameLength / sizeof(wchar_t);
  if (!is_other_build(builds, entry) || same_name(entry.listed.FileName, units, builds.newest)) {
    return walk_step::next;
  }
  wchar_t name[path_capacity];
  wchar_t id[build_id_digits + 1];
  take_build_name(entry, name, id);
  build_folder build = {builds, id};
  // The result is not needed: a folder that is in use or unfit just stays, and the walk goes on.
  // The check runs again here, through the handle that does the rename, as the first walk closed
  // its own.
  retire_folder(entry.parent, name, is_complete_and_own, &build, builds.deadline);
  return walk_step::next;
}

}  // namespace

bool retire_folder(HANDLE parent, const wchar_t* name, bool (*fit)(void* context, HANDLE folder), void* context,
                   ULONGLONG deadline_tick) {
  wchar_t retired[path_capacity] = {};
  wchar_t suffix[path_capacity];
  HANDLE folder = nullptr;
  // Both parts of the new name must fit before the folder is opened, so a name too long changes
  // nothing.
  if (!expand_path_spec(suffix, retired_suffix_spec, path_capacity) || !append_if_it_fits(retired, name) ||
      !append_if_it_fits(retired, suffix) ||
      !NT_SUCCESS(open_relative(parent, name, {retire_access, retire_sharing, FILE_OPEN, FILE_DIRECTORY_FILE}, folder))) {
    return false;
  }
  // The entry and `fit` are checked through the handle that is then renamed, and it shares no
  // deletion, so the folder cannot be swapped in between.
  const bool renamed = is_plain_directory_entry(parent, name, std::wcslen(name), folder) && fit(context, folder) &&
                       NT_SUCCESS(rename_open_file(folder, parent, retired, std::wcslen(retired), false));
  // A directory must be empty before it can be deleted. If the contents are not all removed, the
  // folder stays under its new name, and the result is still true because the old name is free.
  if (renamed && remove_tree_contents(folder, {deadline_tick})) {
    set_deletion_mark(folder, true);
  }
  CloseHandle(folder);
  return renamed;
}

void retire_other_builds(HANDLE parent, const wchar_t* own_name, ULONGLONG deadline_tick) {
  other_builds builds = {own_name, make_reference_directory(parent, L".builds-"), deadline_tick};
  if (builds.reference == nullptr) {
    return;
  }
  if (walk_tree(parent, {find_newest, nullptr, nullptr, &builds, FILE_TRAVERSE})) {
    walk_tree(parent, {retire_if_old, nullptr, nullptr, &builds, FILE_TRAVERSE});
  }
  CloseHandle(builds.reference);
}
