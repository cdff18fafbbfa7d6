#include "handles/remove_tree.h"

#include "handles/changes.h"
#include "text/decimal_text.h"
#include "handles/facts.h"
#include "handles/native_calls.h"
#include "handles/open.h"
#include "handles/tree_walk.h"

namespace {

constexpr ACCESS_MASK leaf_access = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;
constexpr DWORD needs_a_look = FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY;
constexpr ACCESS_MASK directory_access = leaf_access | FILE_LIST_DIRECTORY | FILE_TRAVERSE;
// Deeper than this a level is moved up rather than entered: under Wine an
// open relative to a handle costs in proportion to that handle's depth, and
// a chain of 1,500 levels took 40 s to walk once.
constexpr size_t deepest_entered_level = 16;
// Names tried for one level moved up before it is entered after all.
constexpr unsigned names_tried = 8;

struct removal {
  HANDLE root;
  const removal_bounds& bounds;
  bool moved_up = false;   // this pass moved a level up: another pass reaches it
  unsigned next_name = 0;  // for the levels moved up
};

// Moves the plain directory `entry` up into the root under a name of its
// own there; false when it cannot be (something in it is held open, say).
bool move_up(removal& removing, const walk_entry& entry) {
  const HANDLE level = open_listed_entry(entry.parent, entry.listed, DELETE | FILE_READ_ATTRIBUTES, FILE_DIRECTORY_FILE);
  if (level == nullptr) {
    return false;
  }
  bool moved = false;
  if (is_plain_directory(handle_attributes(level))) {
    for (unsigned tried = 0; !moved && tried < names_tried; ++tried) {
      char digits[decimal_text_capacity];
      write_decimal(++removing.next_name, digits);
      wchar_t name[decimal_text_capacity + 1] = L"~";
      size_t units = 1;
      for (const char* digit = digits; *digit != 0; ++digit) {
        name[units++] = static_cast<wchar_t>(*digit);
      }
      const NTSTATUS status = rename_open_file(level, removing.root, name, units, false);
      moved = NT_SUCCESS(status);
      if (!moved && status != status_object_name_collision) {
        break;
      }
    }
  }
  CloseHandle(level);
  removing.moved_up = removing.moved_up || moved;
  return moved;
}

// A plain directory is entered (or moved up) and goes once left; anything
// else goes now: a file, or a link itself. Wine opens the target of a Linux
// link even when asked for the link, so only what the handle shows to be a
// link (or a plain file, as listed) is removed; what cannot be opened is
// left alone.
walk_step remove_entry(void* context, const walk_entry& entry) {
  removal& removing = *static_cast<removal*>(context);
  const ULONGLONG until = removing.bounds.deadline_tick;
  if (until != 0 && GetTickCount64() > until) {
    return walk_step::stop;
  }
  const DWORD listed = entry.listed.FileAttributes;
  if (is_plain_directory(listed)) {
    return entry.depth >= deepest_entered_level && move_up(removing, entry) ? walk_step::next : walk_step::enter;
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

bool remove_tree_contents(HANDLE root, const removal_bounds& bounds) {
  for (;;) {
    removal removing = {root, bounds};
    const bool walked = walk_tree(root, {remove_entry, nullptr, remove_left_directory, &removing, directory_access,
                                         bounds.stop_at_reparse_point});
    if (is_empty_directory(root)) {
      return true;
    }
    // What was moved up waits in the root, whose listing this pass had read.
    if (!walked || !removing.moved_up) {
      return false;
    }
  }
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
