#pragma once
#include <windows.h>
#include <winternl.h>

#include <cstddef>

// The directories a run works in, each opened once and then only used
// through its handle: a base folder is resolved from its path this once,
// and everything below it is made and opened relative to the handle of
// the level above, so no later change of a name or link above reaches it.

// What the held target directory grants: list it and open what is in it.
// No FILE_SHARE_DELETE: while this handle is open, no one can rename or
// delete the directory. No DELETE access either unless asked for, which
// would keep out every program that opens the directory without sharing
// deletion.
inline constexpr ACCESS_MASK held_directory_access = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES;
inline constexpr ULONG held_directory_sharing = FILE_SHARE_READ | FILE_SHARE_WRITE;

// The levels of a base folder's path that opening it made, from the top
// down: each held, as the level that stood above the first is, with its
// name and identity, so that the run can remove again those it leaves
// empty, and only those. Levels past the capacity are made and let go.
struct made_levels {
  static constexpr size_t capacity = 8;
  static constexpr size_t name_capacity = 256;
  size_t count = 0;  // made, held or not
  HANDLE above = nullptr;
  HANDLE levels[capacity] = {};
  wchar_t names[capacity][name_capacity] = {};
  BY_HANDLE_FILE_INFORMATION identities[capacity] = {};
};

// Opens the folder at `path` (a full path) to work in, links on the way
// followed: the temp folder may lawfully be a junction. With `make_missing`,
// the levels of the path that do not exist are made first, each relative to
// the one above, and held in `made` when given. Null when it cannot be
// opened as a directory.
HANDLE open_base_folder(const wchar_t* path, bool make_missing, made_levels* made = nullptr);

// Removes the levels in `made` that are empty now, from the deepest up,
// each only if it is still the directory that was made, and lets go of
// them all. Every handle on the deepest (the base folder) must be closed.
void remove_made_levels(made_levels& made);

// Opens or makes `name` (one component of `units` units) in `parent` as a plain directory,
// with `descriptor` when it is made; refused (null) when what stands there
// is a file, a link or another reparse point, by its handle or by the
// listing of `parent`. `status` (when given) receives the call's status.
HANDLE open_or_make_level(HANDLE parent, const wchar_t* name, size_t units, ACCESS_MASK access,
                          PSECURITY_DESCRIPTOR descriptor, NTSTATUS* status = nullptr);

// Makes `name` in `parent` as a new directory with the private descriptor
// and returns it open, held (held_directory_access and `extra_access`,
// held_directory_sharing). There is no moment in which it exists and is
// not yet held. Null when anything already stands there (a directory
// someone else made could hold planted files) or it cannot be made.
HANDLE create_private_directory(HANDLE parent, const wchar_t* name, ACCESS_MASK extra_access = 0);

// Makes a directory in `parent` with the private descriptor that goes when
// its handle closes: what a folder's descriptor is compared with, on the
// folder's own file system, so the comparison holds whatever that keeps of a
// descriptor. Its name is `prefix` and 16 random hex digits, tried afresh
// while it is taken: no other program can take it in advance and so keep
// the comparison from being made. The system removes it when the process
// ends, however it ends. Null when it cannot be made.
HANDLE make_reference_directory(HANDLE parent, const wchar_t* prefix);
