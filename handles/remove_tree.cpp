#include "handles/remove_tree.h"

#include "handles/changes.h"
#include "handles/facts.h"
#include "handles/open.h"
#include "handles/tree_walk.h"

namespace {

constexpr ACCESS_MASK leaf_access = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;
constexpr DWORD needs_a_look = FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY;
constexpr ACCESS_MASK directory_access = leaf_access | FILE_LIST_DIRECTORY | FILE_TRAVERSE;

// A plain directory is entered and goes once left; anything else goes now:
// a file, or a link itself. Wine opens the target of a Linux link even when
// asked for the link, so only what the handle shows to be a link (or a
// plain file, as listed) is removed; what cannot be opened is left alone.
walk_step remove_entry(void* deadline, const walk_entry& entry) {
  const ULONGLONG until = *static_cast<const ULONGLONG*>(deadline);
  if (until != 0 && GetTickCount64() > until) {
    return walk_step::stop;
  }
  const DWORD listed = entry.listed.FileAttributes;
  if (is_plain_directory(listed)) {
    return walk_step::enter;
  }
  // A file listed as plain goes in one open, deleted as its handle closes:
  // the open is refused when a directory, or a link to one, stands at the
  // name now, and a link to a file opened as itself goes as a link. Two
  // calls for each file where a look at the handle first takes five; the
  // removal is part of every run the user waits for.
  if ((listed & needs_a_look) == 0) {
    if (const HANDLE leaf = open_listed_entry(entry.parent, entry.listed, DELETE,
                                              FILE_NON_DIRECTORY_FILE | FILE_DELETE_ON_CLOSE)) {
      CloseHandle(leaf);
      return walk_step::next;
    }
  }
  const HANDLE leaf = open_listed_entry(entry.parent, entry.listed, leaf_access, 0);
  if (leaf == nullptr) {
    return walk_step::next;
  }
  const DWORD attributes = handle_attributes(leaf);
  const bool shows_file = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  if (shows_reparse_point(listed) ? shows_reparse_point(attributes) : (shows_file && !shows_reparse_point(attributes))) {
    set_deletion_mark(leaf, true);
  }
  CloseHandle(leaf);
  return walk_step::next;
}

// Emptied, a directory goes through its own handle; one that still holds
// something refuses the mark.
void remove_left_directory(void*, HANDLE directory) {
  set_deletion_mark(directory, true);
}

}  // namespace

bool remove_tree_contents(HANDLE root, ULONGLONG deadline_tick) {
  walk_tree(root, {remove_entry, nullptr, remove_left_directory, &deadline_tick, directory_access});
  return is_empty_directory(root);
}

bool remove_directory_if_same(HANDLE parent, const wchar_t* name, const BY_HANDLE_FILE_INFORMATION& identity) {
  HANDLE directory = nullptr;
  if (parent == nullptr ||
      !NT_SUCCESS(open_relative(parent, name, {leaf_access, share_all, FILE_OPEN, FILE_DIRECTORY_FILE}, directory))) {
    return false;
  }
  handle_identity found;
  const handle_identity expected = {identity.dwVolumeSerialNumber,
                                  static_cast<ULONGLONG>(identity.nFileIndexHigh) << 32 | identity.nFileIndexLow};
  const bool same = is_plain_directory(handle_attributes(directory)) && read_identity(directory, found) &&
                    same_identity(found, expected);
  const bool marked = same && set_deletion_mark(directory, true);
  CloseHandle(directory);
  return marked;
}

bool remove_held_directory(HANDLE directory) {
  const bool removed = remove_tree_contents(directory) && set_deletion_mark(directory, true);
  CloseHandle(directory);
  return removed;
}
