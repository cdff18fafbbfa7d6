#include "paths/directories.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "launcher/report.h"
#include "handles/changes.h"
#include "handles/native_calls.h"
#include "handles/open.h"
#include "handles/verbatim_path.h"
#include "paths/path_spec.h"
#include "paths/private_security.h"
#include "paths/wide_text.h"

namespace {

constexpr int created_directories_capacity = 1024;
// What the clean-up needs of the target directory: list it and open what is
// in it. No FILE_SHARE_DELETE: while this handle is open, no one can rename
// or delete the directory. No DELETE access either, which would keep out
// every program that opens the directory without sharing deletion.
constexpr ACCESS_MASK held_directory_access = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES |
                                              SYNCHRONIZE;
constexpr ULONG held_directory_sharing = FILE_SHARE_READ | FILE_SHARE_WRITE;

wchar_t native_path[verbatim_path_capacity];

wchar_t* created_directories[created_directories_capacity];
int created_directories_in_use = 0;

// A copy that cannot be made is not remembered; the system is asked again
// the next time. So the list never holds an empty entry.
void remember_directory(const wchar_t* path) {
  if (created_directories_in_use >= created_directories_capacity) {
    return;
  }
  wchar_t* copy = _wcsdup(path);
  if (copy != nullptr) {
    created_directories[created_directories_in_use++] = copy;
  }
}

void seed_created_directories() {
  if (created_directories_in_use != 0) {
    return;
  }
  wchar_t home[path_capacity];
  if (!expand_path_spec(home, home_directory_spec, path_capacity)) {
    fail_spec_expansion(home_directory_spec);
  }
  remember_directory(home);
}

bool is_remembered(const wchar_t* path) {
  for (int index = 0; index < created_directories_in_use; ++index) {
    if (std::wcscmp(created_directories[index], path) == 0) {
      return true;
    }
  }
  return false;
}

bool is_drive_designator(const wchar_t* path) {
  return path[0] != 0 && path[1] == L':' && path[2] == 0;
}

// Ends the text in `path` at its last backslash after the first unit, and
// sets `end` there. False when there is none.
bool cut_at_last_backslash(wchar_t* path, size_t& end) {
  for (size_t index = end; index-- > 1;) {
    if (path[index] == L'\\') {
      path[index] = 0;
      end = index;
      return true;
    }
  }
  return false;
}

// Undoes the cut at `end`: the text reaches to the next cut again.
void restore_backslash(wchar_t* path, size_t& end) {
  path[end] = L'\\';
  end += 1 + std::wcslen(path + end + 1);
}

}  // namespace

bool ensure_directory(const wchar_t* path) {
  seed_created_directories();
  if (is_remembered(path) || is_drive_designator(path)) {
    return true;
  }
  if (!CreateDirectoryW(path, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    return false;
  }
  remember_directory(path);
  return true;
}

// The levels are cut from one copy of the path rather than from a copy per
// nesting level: a path of 4095 units can have 2000 levels, too many for a
// stack frame of 8 KiB each. The calls come in the order of the recursive
// form: the parent, then each level above it until one exists or has no
// level above, then every level below that again, down to the parent.
bool ensure_parent_directories(const wchar_t* path) {
  wchar_t parent[path_capacity] = {};
  append_wide_text(parent, path);
  size_t end = wide_text_length(parent, path_capacity);
  if (!cut_at_last_backslash(parent, end)) {
    return true;
  }
  if (ensure_directory(parent)) {
    return true;
  }

  size_t levels_above_parent = 0;
  for (;;) {
    size_t above = end;
    if (!cut_at_last_backslash(parent, above)) {
      break;
    }
    if (ensure_directory(parent)) {
      restore_backslash(parent, above);
      break;
    }
    end = above;
    ++levels_above_parent;
  }

  for (;;) {
    const bool exists = ensure_directory(parent);
    if (levels_above_parent == 0) {
      return exists;
    }
    restore_backslash(parent, end);
    --levels_above_parent;
  }
}

// One native call makes the directory and opens it, and fails when anything
// stands at the path: there is no moment in which the directory exists and
// is not yet held. CreateDirectoryW cannot hand back a handle.
HANDLE create_private_directory(const wchar_t* path, ACCESS_MASK extra_access) {
  ensure_parent_directories(path);
  const PSECURITY_DESCRIPTOR descriptor = private_directory_descriptor();
  if (descriptor == nullptr) {
    return nullptr;
  }
  HANDLE directory = nullptr;
  const NTSTATUS status = open_path(path,
                                    {held_directory_access | extra_access, held_directory_sharing, FILE_CREATE,
                                     FILE_DIRECTORY_FILE, descriptor},
                                    directory);
  if (!NT_SUCCESS(status)) {
    return nullptr;
  }
  remember_directory(path);
  return directory;
}

rename_outcome rename_held_directory(HANDLE directory, const wchar_t* path) {
  if (!make_native_path(path, native_path, verbatim_path_capacity)) {
    return rename_outcome::failed;
  }
  const NTSTATUS status = rename_open_file(directory, nullptr, native_path,
                                           wide_text_length(native_path, verbatim_path_capacity), false);
  if (NT_SUCCESS(status)) {
    return rename_outcome::renamed;
  }
  return status == status_object_name_collision ? rename_outcome::name_taken : rename_outcome::failed;
}

int created_directory_count() {
  return created_directories_in_use;
}

const wchar_t* created_directory(int index) {
  return created_directories[index];
}
