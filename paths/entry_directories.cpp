/*
 * Turns an entry's name into an open handle on the directory that is to hold it, making levels as
 * needed. entry_directory first looks up the whole directory path in the remembered list, then
 * walks down from the root, taking each level from the list or opening it inside the one above.
 * begin_entry_directories must set the root before a lookup, and end_entry_directories releases
 * the list.
 */
#include "paths/entry_directories.h"

#include <cstdlib>
#include <cwchar>

#include "paths/directories.h"

namespace {

constexpr ACCESS_MASK level_access = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY;

bool is_separator(wchar_t unit) {
  return unit == L'\\' || unit == L'/';
}

// Remembered paths already use "\", so only the incoming one is converted: "a/b" matches a stored
// "a\b".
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

HANDLE find(entry_directories& directories, const wchar_t* path, size_t units) {
  const int last = directories.last_found;
  // Trying the last hit first makes a run of entries from one directory cost a single comparison
  // each.
  if (last >= 0 && same_path(directories.remembered[last], path, units)) {
    return directories.remembered[last].handle;
  }
  for (int index = 0; index < directories.count; ++index) {
    if (same_path(directories.remembered[index], path, units)) {
      directories.last_found = index;
      return directories.remembered[index].handle;
    }
  }
  return nullptr;
}

// A copy that cannot be made is not remembered; the level is opened again
// the next time.
bool remember(entry_directories& directories, const wchar_t* path, size_t units, HANDLE handle) {
  if (directories.count >= remembered_directory_capacity) {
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
  directories.remembered[directories.count] = {copy, units, handle};
  directories.last_found = directories.count++;
  return true;
}

}  // namespace

void begin_entry_directories(entry_directories& directories, HANDLE root) {
  directories.root = root;
}

// Each level from the top is found in the list or opened in the one above;
// a level that cannot be remembered is closed once the next is open.
HANDLE entry_directory(entry_directories& directories, const wchar_t* name, size_t& leaf, bool& temporary) {
  temporary = false;
  const size_t length = std::wcslen(name);
  // For "a/b/c.txt" `leaf` becomes 4 and the directory part is the 3 units "a/b".
  leaf = length;
  while (leaf > 0 && !is_separator(name[leaf - 1])) {
    --leaf;
  }
  if (leaf == 0) {
    return directories.root;
  }
  const size_t directory_units = leaf - 1;
  if (const HANDLE known = find(directories, name, directory_units)) {
    return known;
  }
  HANDLE parent = directories.root;
  bool parent_temporary = false;
  for (size_t start = 0; start < directory_units;) {
    size_t stop = start;
    while (stop < directory_units && !is_separator(name[stop])) {
      ++stop;
    }
    // The key is the path from the top, "a" and then "a/b", so equal names under different parents
    // stay apart.
    HANDLE level = find(directories, name, stop);
    bool level_temporary = false;
    if (level == nullptr) {
      level = open_or_make_level(parent, name + start, stop - start, level_access, nullptr);
      level_temporary = level != nullptr && !remember(directories, name, stop, level);
    }
    // The parent is needed until the child is open. Closing it before the null check also covers
    // the failure path.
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

void end_entry_directories(entry_directories& directories) {
  for (int index = 0; index < directories.count; ++index) {
    CloseHandle(directories.remembered[index].handle);
    std::free(directories.remembered[index].path);
  }
  directories.count = 0;
  // The old index would otherwise point at a freed path on the next lookup.
  directories.last_found = -1;
  directories.root = nullptr;
}
