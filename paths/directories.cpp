#include "paths/directories.h"

#include <cwchar>

#include "handles/bounded_text.h"
#include "handles/facts.h"
#include "handles/native_calls.h"
#include "handles/open.h"
#include "paths/private_security.h"

namespace {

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
  while (length > 0 && path[length - 1] != L'\\') {
    --length;
  }
  if (length <= 1) {
    return 0;
  }
  return path[length - 2] == L':' ? length : length - 1;  // "C:\" keeps its "\"
}

}  // namespace

// The deepest existing level is found from the end, then the missing ones
// are made from there down, through handles.
HANDLE open_base_folder(const wchar_t* path, bool make_missing, size_t* made_levels) {
  if (made_levels != nullptr) {
    *made_levels = 0;
  }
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
  for (size_t start = end + (path[end] == L'\\' ? 1 : 0); start < length;) {
    size_t stop = start;
    while (stop < length && path[stop] != L'\\') {
      ++stop;
    }
    if (stop > start) {
      HANDLE level = nullptr;
      bool created = false;
      const NTSTATUS status = open_relative(parent, path + start, stop - start,
                                            {level_access, share_all, FILE_OPEN_IF, FILE_DIRECTORY_FILE}, level,
                                            &created);
      CloseHandle(parent);
      if (!NT_SUCCESS(status)) {
        return nullptr;
      }
      parent = level;
      if (created && made_levels != nullptr) {
        ++*made_levels;
      }
    }
    start = stop + 1;
  }
  return parent;
}

HANDLE open_or_make_level(HANDLE parent, const wchar_t* name, size_t units, ACCESS_MASK access,
                          PSECURITY_DESCRIPTOR descriptor, NTSTATUS* status) {
  HANDLE level = nullptr;
  bool created = false;
  const NTSTATUS opened = open_relative(parent, name, units,
                                        {access | FILE_READ_ATTRIBUTES, share_all, FILE_OPEN_IF, FILE_DIRECTORY_FILE,
                                         descriptor},
                                        level, &created);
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

HANDLE make_reference_directory(HANDLE parent, const wchar_t* name) {
  HANDLE reference = nullptr;
  open_relative(parent, name,
                {READ_CONTROL | DELETE, 0, FILE_CREATE, FILE_DIRECTORY_FILE | FILE_DELETE_ON_CLOSE,
                 private_directory_descriptor()},
                reference);
  return reference;
}
