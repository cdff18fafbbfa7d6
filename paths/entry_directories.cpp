#include "paths/entry_directories.h"

#include <cstdlib>
#include <cwchar>

#include "paths/directories.h"

namespace {

constexpr int remembered_capacity = 1024;
constexpr ACCESS_MASK level_access = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY;

// A directory below the root: its path there, levels separated by "\",
// in heap memory that lives until the list is ended, and its handle.
struct remembered_directory {
  wchar_t* path;
  size_t units;
  HANDLE handle;
};

HANDLE root_directory = nullptr;
remembered_directory remembered[remembered_capacity];
int remembered_count = 0;
int last_found = -1;

bool is_separator(wchar_t unit) {
  return unit == L'\\' || unit == L'/';
}

bool same_path(const remembered_directory& known, const wchar_t* path, size_t units) {
  if (known.units != units) {
    return false;
  }
  for (size_t index = 0; index < units; ++index) {
    const wchar_t unit = is_separator(path[index]) ? L'\\' : path[index];
    if (known.path[index] != unit) {
      return false;
    }
  }
  return true;
}

HANDLE find(const wchar_t* path, size_t units) {
  if (last_found >= 0 && same_path(remembered[last_found], path, units)) {
    return remembered[last_found].handle;
  }
  for (int index = 0; index < remembered_count; ++index) {
    if (same_path(remembered[index], path, units)) {
      last_found = index;
      return remembered[index].handle;
    }
  }
  return nullptr;
}

// A copy that cannot be made is not remembered; the level is opened again
// the next time.
bool remember(const wchar_t* path, size_t units, HANDLE handle) {
  if (remembered_count >= remembered_capacity) {
    return false;
  }
  wchar_t* copy = static_cast<wchar_t*>(std::malloc((units + 1) * sizeof(wchar_t)));
  if (copy == nullptr) {
    return false;
  }
  for (size_t index = 0; index < units; ++index) {
    copy[index] = is_separator(path[index]) ? L'\\' : path[index];
  }
  copy[units] = 0;
  remembered[remembered_count] = {copy, units, handle};
  last_found = remembered_count++;
  return true;
}

}  // namespace

void begin_entry_directories(HANDLE root) {
  root_directory = root;
}

// Each level from the top is found in the list or opened in the one above;
// a level that cannot be remembered is closed once the next is open.
HANDLE entry_directory(const wchar_t* name, size_t& leaf, bool& temporary) {
  temporary = false;
  const size_t length = std::wcslen(name);
  leaf = length;
  while (leaf > 0 && !is_separator(name[leaf - 1])) {
    --leaf;
  }
  if (leaf == 0) {
    return root_directory;
  }
  const size_t directory_units = leaf - 1;
  if (const HANDLE known = find(name, directory_units)) {
    return known;
  }
  HANDLE parent = root_directory;
  bool parent_temporary = false;
  for (size_t start = 0; start < directory_units;) {
    size_t stop = start;
    while (stop < directory_units && !is_separator(name[stop])) {
      ++stop;
    }
    HANDLE level = find(name, stop);
    bool level_temporary = false;
    if (level == nullptr) {
      level = open_or_make_level(parent, name + start, stop - start, level_access, nullptr);
      level_temporary = level != nullptr && !remember(name, stop, level);
    }
    if (parent_temporary) {
      CloseHandle(parent);
    }
    if (level == nullptr) {
      return nullptr;
    }
    parent = level;
    parent_temporary = level_temporary;
    start = stop + 1;
  }
  temporary = parent_temporary;
  return parent;
}

void end_entry_directories() {
  for (int index = 0; index < remembered_count; ++index) {
    CloseHandle(remembered[index].handle);
    std::free(remembered[index].path);
  }
  remembered_count = 0;
  last_found = -1;
  root_directory = nullptr;
}
