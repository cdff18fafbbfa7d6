/*
 * Opens and makes directories through handles: one full path is resolved to a base folder, and
 * further levels are opened or made relative to a parent's handle. open_base_folder can record the
 * levels it creates in a made_levels, which then owns their handles and the one above them.
 * remove_made_levels later walks that record from the deepest level up, removes what is still the
 * same directory, and resets it. The remaining functions handle a single level in a given parent
 * and return a handle the caller must close, or null.
 */
#include "paths/directories.h"

#include <cwchar>

#include <ntsecapi.h>

#include "text/bounded_text.h"
#include "handles/facts.h"
#include "handles/native_calls.h"
#include "handles/open.h"
#include "handles/remove_tree.h"
#include "paths/private_security.h"

namespace {

// An ancestor that denies one of these rights counts as not opened, just as a missing one does, so
// the search in open_base_folder goes on above it.
constexpr ACCESS_MASK level_access = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY |
                                     FILE_READ_ATTRIBUTES;

HANDLE open_folder(const wchar_t* path) {
  HANDLE opened = nullptr;
  open_path(path, {level_access, share_all, FILE_OPEN, FILE_DIRECTORY_FILE}, opened);
  return opened;
}

// The length of the part of `path` before its last "\" that is not the one
// after a drive or share's root; 0 when there is none.
size_t parent_length(const wchar_t* path, size_t length) {
  // "C:\a\b" with length 6 stops at 5 and gives 4, "C:\a"; that gives 3, "C:\"; and that gives 3
  // again, which the caller takes as the end.
  while (length > 0 && path[length - 1] != L'\\') {
    --length;
  }
  if (length <= 1) {
    return 0;
  }
  return path[length - 2] == L':' ? length : length - 1;  // "C:\" keeps its "\"
}

}  // namespace

// Holds `level`, made as `name` (`units` units) in the level above; false
// when there is no room, and the caller lets it go.
bool hold_made_level(made_levels& made, HANDLE level, const wchar_t* name, size_t units) {
  // The count rises even when the level is not held, so a count above the capacity tells
  // remove_made_levels that deeper levels exist for which it has no handle.
  const size_t index = made.count++;
  if (index >= made_levels::capacity || units >= made_levels::name_capacity ||
      !GetFileInformationByHandle(level, &made.identities[index])) {
    return false;
  }
  std::wmemcpy(made.names[index], name, units);
  made.names[index][units] = 0;
  made.levels[index] = level;
  return true;
}

// The deepest existing level is found from the end, then the missing ones
// are made from there down, through handles.
HANDLE open_base_folder(const wchar_t* path, bool make_missing, made_levels* made) {
  HANDLE folder = open_folder(path);
  if (folder != nullptr || !make_missing) {
    return folder;
  }
  wchar_t existing[path_capacity] = {};
  size_t length = 0;
  if (!bounded_length(path, path_capacity, length)) {
    return nullptr;
  }
  std::wmemcpy(existing, path, length);
  size_t end = length;
  HANDLE parent = nullptr;
  while (parent == nullptr) {
    const size_t above = parent_length(existing, end);
    // A drive's root is its own parent here (3 gives 3), so without the second test the loop would
    // not end.
    if (above == 0 || above >= end) {
      return nullptr;
    }
    end = above;
    const wchar_t kept = existing[end];
    existing[end] = 0;
    parent = open_folder(existing);
    existing[end] = kept;
  }
  // From `end` on, each component is made inside the one before.
  bool parent_held = false;
  // If "C:\" was found, `end` is 3 and the next name starts right there; if "C:\a" was found,
  // `end` is 4, on a "\" that has to be skipped.
  for (size_t start = end + (path[end] == L'\\' ? 1 : 0); start < length;) {
    size_t stop = start;
    while (stop < length && path[stop] != L'\\') {
      ++stop;
    }
    // Doubled or trailing backslashes give empty components, which are passed over.
    if (stop > start) {
      HANDLE level = nullptr;
      bool created = false;
      // FILE_OPEN_IF also accepts a level that appeared since the search; only one reported as
      // created is recorded.
      const NTSTATUS status = open_relative(parent, path + start, stop - start,
                                            {level_access, share_all, FILE_OPEN_IF, FILE_DIRECTORY_FILE}, level,
                                            &created);
      // The record takes over the handle above the first created level, so it must not be closed
      // below.
      if (made != nullptr && created && made->count == 0) {
        made->above = parent;
        parent_held = true;
      }
      // The parent is let go before the status is checked, so a failure leaks nothing. Levels
      // recorded so far stay in `made` for the caller to remove.
      if (!parent_held) {
        CloseHandle(parent);
      }
      if (!NT_SUCCESS(status)) {
        return nullptr;
      }
      parent = level;
      parent_held = made != nullptr && created && hold_made_level(*made, level, path + start, stop - start);
    }
    start = stop + 1;
  }
  if (!parent_held) {
    return parent;
  }
  // The caller's own handle on the deepest level.
  HANDLE own = nullptr;
  // The record keeps its own handle for the later removal, so the caller gets a second one to
  // close. If duplication fails, the result is null and the record still stands.
  DuplicateHandle(GetCurrentProcess(), parent, GetCurrentProcess(), &own, 0, FALSE, DUPLICATE_SAME_ACCESS);
  return own;
}

void remove_made_levels(made_levels& made) {
  const size_t held = made.count < made_levels::capacity ? made.count : made_levels::capacity;
  // With 9 levels made and 8 held, the ninth still lies inside the eighth, so nothing is removed
  // and the loop just closes handles.
  bool removing = made.count == held;
  for (size_t index = held; index-- > 0;) {
    const HANDLE above = index > 0 ? made.levels[index - 1] : made.above;
    // Closed before the removal, because a deleted directory can linger until its last handle
    // closes and keep the level above from being empty.
    CloseHandle(made.levels[index]);
    // After the first level that stays, the short circuit skips the removals above it while the
    // closing goes on.
    removing = removing && remove_directory_if_same(above, made.names[index], made.identities[index]);
  }
  if (made.above != nullptr) {
    CloseHandle(made.above);
  }
  made = {};
}

HANDLE open_or_make_level(HANDLE parent, const wchar_t* name, size_t units, ACCESS_MASK access,
                          PSECURITY_DESCRIPTOR descriptor, NTSTATUS* status) {
  HANDLE level = nullptr;
  bool created = false;
  const NTSTATUS opened = open_relative(parent, name, units,
                                        {access | FILE_READ_ATTRIBUTES, share_all, FILE_OPEN_IF, FILE_DIRECTORY_FILE,
                                         descriptor},
                                        level, &created);
  // A level refused below still leaves a success status here, so the null result is what tells of
  // failure.
  if (status != nullptr) {
    *status = opened;
  }
  if (!NT_SUCCESS(opened)) {
    return nullptr;
  }
  if (!created && !is_plain_directory_entry(parent, name, units, level)) {
    CloseHandle(level);
    return nullptr;
  }
  return level;
}

// One native call makes the directory and opens it, and fails when anything
// stands at the name. CreateDirectoryW cannot hand back a handle.
HANDLE create_private_directory(HANDLE parent, const wchar_t* name, ACCESS_MASK extra_access) {
  const PSECURITY_DESCRIPTOR descriptor = private_directory_descriptor();
  // A null descriptor would make the directory with default, inherited security, so nothing is
  // made.
  if (descriptor == nullptr) {
    return nullptr;
  }
  HANDLE directory = nullptr;
  open_relative(parent, name,
                {held_directory_access | extra_access, held_directory_sharing, FILE_CREATE, FILE_DIRECTORY_FILE,
                 descriptor},
                directory);
  return directory;
}

HANDLE make_reference_directory(HANDLE parent, const wchar_t* prefix) {
  constexpr unsigned tries = 8;
  constexpr size_t random_digits = 2 * sizeof(ULONGLONG);
  for (unsigned tried = 0; tried < tries; ++tried) {
    ULONGLONG random = 0;
    wchar_t name[path_capacity] = {};
    size_t units = 0;
    if (!RtlGenRandom(&random, sizeof random) || !bounded_length(prefix, path_capacity, units) ||
        units + random_digits >= path_capacity) {
      return nullptr;
    }
    std::wmemcpy(name, prefix, units);
    // Digits come from the low end: a value ending in 0x3A starts with "a3".
    for (size_t digit = 0; digit < random_digits; ++digit, random >>= 4) {
      name[units++] = L"0123456789abcdef"[random & 0xF];
    }
    HANDLE reference = nullptr;
    // Deletion on close requires DELETE access, and READ_CONTROL lets the descriptor be read back
    // for comparison.
    const NTSTATUS status =
        open_relative(parent, name, units,
                      {READ_CONTROL | DELETE, 0, FILE_CREATE, FILE_DIRECTORY_FILE | FILE_DELETE_ON_CLOSE,
                       private_directory_descriptor()},
                      reference);
    // Only a taken name earns another try; success and other failures leave at once.
    if (status != status_object_name_collision) {
      return reference;
    }
  }
  return nullptr;
}
