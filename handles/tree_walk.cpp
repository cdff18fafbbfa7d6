#include "handles/tree_walk.h"

#include <cstdlib>
#include <cwchar>

#include "text/bounded_text.h"
#include "handles/facts.h"
#include "handles/native_calls.h"
#include "handles/open.h"

namespace {

// Many entries a call: a folder of thousands of files is listed in a few.
constexpr ULONG listing_size = 65536;

// A directory being walked. Its relative path lives on the heap (none for
// the root); the directories entered from one batch of its listing lie
// above it and are walked before its next batch.
struct level {
  HANDLE handle;
  wchar_t* relative;
  size_t units;
  bool listing_begun;
  bool listing_over;
};

struct walk_state {
  level* levels = nullptr;
  size_t depth = 0;
  size_t capacity = 0;
  unsigned char* listing = nullptr;  // listing_size bytes, aligned by malloc
  wchar_t* relative = nullptr;       // path_capacity units: the entry being visited
};

// Room for one item more in a growing array on the heap; false when memory
// ran out, the array left as it was.
template <typename item>
bool make_room(item*& items, size_t count, size_t& capacity, size_t first_capacity) {
  if (count < capacity) {
    return true;
  }
  const size_t grown_capacity = capacity == 0 ? first_capacity : 2 * capacity;
  void* grown = std::realloc(items, grown_capacity * sizeof(item));
  if (grown == nullptr) {
    return false;
  }
  items = static_cast<item*>(grown);
  capacity = grown_capacity;
  return true;
}

bool push_level(walk_state& state, HANDLE handle, const wchar_t* relative, size_t units) {
  if (!make_room(state.levels, state.depth, state.capacity, 16)) {
    return false;
  }
  wchar_t* copy = nullptr;
  if (relative != nullptr && units != 0) {
    copy = static_cast<wchar_t*>(std::malloc((units + 1) * sizeof(wchar_t)));
    if (copy == nullptr) {
      return false;
    }
    std::wmemcpy(copy, relative, units + 1);
  }
  state.levels[state.depth++] = {handle, copy, relative != nullptr ? units : 0, false, false};
  return true;
}

bool is_dot_entry(const FILE_DIRECTORY_INFORMATION& entry) {
  const ULONG length = entry.FileNameLength / sizeof(wchar_t);
  return entry.FileName[0] == L'.' && (length == 1 || (length == 2 && entry.FileName[1] == L'.'));
}

// The entry's path below the root in state.relative; false when it does not
// fit (or its level's own did not).
bool name_entry(walk_state& state, const level& parent, bool parent_named, const FILE_DIRECTORY_INFORMATION& entry,
                size_t& units) {
  units = 0;
  state.relative[0] = 0;
  const size_t name_units = entry.FileNameLength / sizeof(wchar_t);
  return parent_named &&
         (parent.units == 0 || (append_bounded(state.relative, units, parent.relative, parent.units, path_capacity) &&
                                append_bounded(state.relative, units, L"\\", 1, path_capacity))) &&
         append_bounded(state.relative, units, entry.FileName, name_units, path_capacity);
}

// Opens the entry as the next level when it is a plain directory; null
// otherwise.
HANDLE open_level(HANDLE parent, const FILE_DIRECTORY_INFORMATION& entry, ACCESS_MASK access) {
  if (!is_plain_directory(entry.FileAttributes)) {
    return nullptr;
  }
  const HANDLE opened = open_listed_entry(parent, entry, access | FILE_LIST_DIRECTORY, FILE_DIRECTORY_FILE);
  if (opened != nullptr && !is_plain_directory(handle_attributes(opened))) {
    CloseHandle(opened);
    return nullptr;
  }
  return opened;
}

bool batch_shows_reparse_point(const unsigned char* listing) {
  for (ULONG at = 0;;) {
    const auto& entry = *reinterpret_cast<const FILE_DIRECTORY_INFORMATION*>(listing + at);
    if (!is_dot_entry(entry) && shows_reparse_point(entry.FileAttributes)) {
      return true;
    }
    if (entry.NextEntryOffset == 0) {
      return false;
    }
    at += entry.NextEntryOffset;
  }
}

// Takes a directory that `visit` wanted entered, opened as `below`, with
// its path below the root (copied if kept); false when the walk is to stop,
// and `below` is closed by the caller then.
using enter_call = bool (*)(void* context, HANDLE below, const wchar_t* relative, size_t units, size_t depth);

// Visits one batch of the listing of `parent` (in state.listing), a level
// at `depth`; each directory to enter is handed to `enter`.
bool visit_batch(walk_state& state, const level parent, size_t depth, const tree_walker& walker, enter_call enter,
                 void* enter_context) {
  if (walker.stop_at_listed_reparse_point && batch_shows_reparse_point(state.listing)) {
    return false;
  }
  for (ULONG at = 0;;) {
    const auto& entry = *reinterpret_cast<const FILE_DIRECTORY_INFORMATION*>(state.listing + at);
    if (!is_dot_entry(entry)) {
      size_t units = 0;
      const bool named = name_entry(state, parent, depth == 0 || parent.relative != nullptr, entry, units);
      const walk_entry visited = {parent.handle, entry, named ? state.relative : nullptr, named ? units : 0, depth};
      walk_step step = walker.visit(walker.context, visited);
      if (step == walk_step::enter) {
        const HANDLE below = open_level(parent.handle, entry, walker.directory_access);
        if (below == nullptr) {
          step = walker.refused != nullptr ? walker.refused(walker.context, visited) : walk_step::next;
        } else if (!enter(enter_context, below, visited.relative, visited.relative_units, depth + 1)) {
          CloseHandle(below);
          return false;
        }
      }
      if (step == walk_step::stop) {
        return false;
      }
    }
    if (entry.NextEntryOffset == 0) {
      return true;
    }
    at += entry.NextEntryOffset;
  }
}

// The walk on one thread enters a directory above the level it lists.
bool push_entered(void* context, HANDLE below, const wchar_t* relative, size_t units, size_t) {
  return push_level(*static_cast<walk_state*>(context), below, relative, units);
}

void free_state(walk_state& state) {
  while (state.depth > 1) {
    level& below = state.levels[--state.depth];
    CloseHandle(below.handle);
    std::free(below.relative);
  }
  std::free(state.levels);
  std::free(state.listing);
  std::free(state.relative);
}

// `directory` opened again, for a listing of what it holds now: Wine keeps
// the listing it read first for each handle, a restarted scan included.
HANDLE reopen_for_listing(HANDLE directory) {
  HANDLE fresh = nullptr;
  open_relative(directory, L"", 0, {FILE_LIST_DIRECTORY, share_all, FILE_OPEN, FILE_DIRECTORY_FILE}, fresh);
  return fresh;
}

// A directory waiting to be listed by the walk on several threads: the
// handle its entries are opened through, the one it is listed through (the
// same but for the root), and its path below the root on the heap.
struct waiting_level {
  HANDLE parent;
  HANDLE listing;
  wchar_t* relative;
  size_t units;
  size_t depth;
};

// What the threads of one walk share, under `lock`.
struct shared_walk {
  const tree_walker* walker;
  HANDLE root;
  SRWLOCK lock = SRWLOCK_INIT;
  CONDITION_VARIABLE changed = CONDITION_VARIABLE_INIT;
  waiting_level* waiting = nullptr;  // a stack: the deepest first, as a walk on one thread goes
  size_t count = 0;
  size_t capacity = 0;
  unsigned listing_now = 0;  // threads listing a level, which may add more
  unsigned waiting_threads = 0;
  bool stopped = false;  // by `visit`, `refused`, a reparse point in a batch, or memory
  // Helpers are started as levels wait with no thread free to take them,
  // so a folder of one level costs no thread.
  static constexpr unsigned most_helpers = 15;
  unsigned helpers_wanted = 0;
  unsigned helpers_started = 0;
  HANDLE helpers[most_helpers] = {};
};

DWORD WINAPI walk_levels(void* context);

void let_go(const shared_walk& walk, const waiting_level& level) {
  if (level.parent != walk.root) {
    CloseHandle(level.parent);
  }
  std::free(level.relative);
}

// Under the lock.
bool add_waiting(shared_walk& walk, const waiting_level& level) {
  if (!make_room(walk.waiting, walk.count, walk.capacity, 64)) {
    return false;
  }
  walk.waiting[walk.count++] = level;
  return true;
}

void stop_walk(shared_walk& walk) {
  AcquireSRWLockExclusive(&walk.lock);
  walk.stopped = true;
  ReleaseSRWLockExclusive(&walk.lock);
  WakeAllConditionVariable(&walk.changed);
}

// The walk on several threads leaves a directory to enter to whichever
// thread is free, starting a helper when none is.
bool add_entered(void* context, HANDLE below, const wchar_t* relative, size_t units, size_t depth) {
  shared_walk& walk = *static_cast<shared_walk*>(context);
  wchar_t* copy = nullptr;
  if (relative != nullptr) {
    copy = static_cast<wchar_t*>(std::malloc((units + 1) * sizeof(wchar_t)));
    if (copy == nullptr) {
      return false;
    }
    std::wmemcpy(copy, relative, units + 1);
  }
  AcquireSRWLockExclusive(&walk.lock);
  // A stopped walk takes no more levels, nor a helper for them.
  const bool added = !walk.stopped && add_waiting(walk, {below, below, copy, units, depth});
  if (added && walk.waiting_threads == 0 && walk.helpers_started < walk.helpers_wanted) {
    walk.helpers[walk.helpers_started] = CreateThread(nullptr, 0, walk_levels, &walk, 0, nullptr);
    walk.helpers_wanted = walk.helpers[walk.helpers_started] != nullptr ? walk.helpers_wanted : 0;
    walk.helpers_started += walk.helpers[walk.helpers_started] != nullptr ? 1 : 0;
  }
  ReleaseSRWLockExclusive(&walk.lock);
  if (!added) {
    std::free(copy);
    return false;
  }
  WakeConditionVariable(&walk.changed);
  return true;
}

// Lists one level whole, visiting each entry. False when the walk is to
// stop.
bool list_waiting_level(shared_walk& walk, const waiting_level& current, walk_state& own) {
  const level parent = {current.parent, current.relative, current.units, false, false};
  for (BOOLEAN restart = TRUE;; restart = FALSE) {
    IO_STATUS_BLOCK status_block;
    if (!NT_SUCCESS(NtQueryDirectoryFile(current.listing, nullptr, nullptr, nullptr, &status_block, own.listing,
                                         listing_size, FileDirectoryInformation, FALSE, nullptr, restart))) {
      return true;  // STATUS_NO_MORE_FILES, or nothing more can be listed
    }
    if (!visit_batch(own, parent, current.depth, *walk.walker, add_entered, &walk)) {
      return false;
    }
  }
}

// One thread of the walk: takes the next waiting level until none waits
// and none is being listed that could add one, or the walk stops.
DWORD WINAPI walk_levels(void* context) {
  shared_walk& walk = *static_cast<shared_walk*>(context);
  walk_state own;
  own.listing = static_cast<unsigned char*>(std::malloc(listing_size));
  own.relative = static_cast<wchar_t*>(std::malloc(path_capacity * sizeof(wchar_t)));
  if (own.listing == nullptr || own.relative == nullptr) {
    stop_walk(walk);
  }
  AcquireSRWLockExclusive(&walk.lock);
  for (;;) {
    while (!walk.stopped && walk.count == 0 && walk.listing_now > 0) {
      ++walk.waiting_threads;
      SleepConditionVariableSRW(&walk.changed, &walk.lock, INFINITE, 0);
      --walk.waiting_threads;
    }
    if (walk.stopped || walk.count == 0) {
      break;
    }
    const waiting_level current = walk.waiting[--walk.count];
    ++walk.listing_now;
    ReleaseSRWLockExclusive(&walk.lock);
    const bool go_on = list_waiting_level(walk, current, own);
    if (current.listing != current.parent) {
      CloseHandle(current.listing);
    }
    let_go(walk, current);
    AcquireSRWLockExclusive(&walk.lock);
    --walk.listing_now;
    walk.stopped = walk.stopped || !go_on;
    if (walk.stopped || (walk.count == 0 && walk.listing_now == 0)) {
      WakeAllConditionVariable(&walk.changed);
    }
  }
  ReleaseSRWLockExclusive(&walk.lock);
  WakeAllConditionVariable(&walk.changed);
  std::free(own.listing);
  std::free(own.relative);
  return 0;
}

}  // namespace

bool walk_tree_on_threads(HANDLE root, const tree_walker& walker, unsigned threads) {
  shared_walk walk;
  walk.walker = &walker;
  walk.root = root;
  const HANDLE root_listing = reopen_for_listing(root);
  if (root_listing == nullptr || !add_waiting(walk, {root, root_listing, nullptr, 0, 0})) {
    if (root_listing != nullptr) {
      CloseHandle(root_listing);
    }
    return false;
  }
  walk.helpers_wanted = threads > 1 ? threads - 1 : 0;
  walk.helpers_wanted = walk.helpers_wanted < shared_walk::most_helpers ? walk.helpers_wanted : shared_walk::most_helpers;
  walk_levels(&walk);
  // A stop ends this thread's part while others may still list a level,
  // and only a thread that lists may start a helper: once none lists, the
  // helpers started are all there will be.
  AcquireSRWLockExclusive(&walk.lock);
  while (walk.listing_now > 0) {
    SleepConditionVariableSRW(&walk.changed, &walk.lock, INFINITE, 0);
  }
  ReleaseSRWLockExclusive(&walk.lock);
  if (walk.helpers_started > 0) {
    WaitForMultipleObjects(walk.helpers_started, walk.helpers, TRUE, INFINITE);
  }
  for (unsigned index = 0; index < walk.helpers_started; ++index) {
    CloseHandle(walk.helpers[index]);
  }
  // What a stopped walk left waiting.
  for (size_t index = 0; index < walk.count; ++index) {
    if (walk.waiting[index].listing != walk.waiting[index].parent) {
      CloseHandle(walk.waiting[index].listing);
    }
    let_go(walk, walk.waiting[index]);
  }
  std::free(walk.waiting);
  return !walk.stopped;
}

bool walk_tree(HANDLE root, const tree_walker& walker) {
  walk_state state;
  // The root is listed through a handle of the walk's own; its entries are
  // opened relative to `root` itself, with whatever access that has.
  const HANDLE root_listing = reopen_for_listing(root);
  state.listing = static_cast<unsigned char*>(std::malloc(listing_size));
  state.relative = static_cast<wchar_t*>(std::malloc(path_capacity * sizeof(wchar_t)));
  bool walked = root_listing != nullptr && state.listing != nullptr && state.relative != nullptr &&
                push_level(state, root, L"", 0);
  while (walked && state.depth > 0) {
    const size_t index = state.depth - 1;
    level& current = state.levels[index];
    if (!current.listing_over) {
      IO_STATUS_BLOCK status_block;
      const NTSTATUS status =
          NtQueryDirectoryFile(index == 0 ? root_listing : current.handle, nullptr, nullptr, nullptr, &status_block,
                               state.listing, listing_size,
                               FileDirectoryInformation, FALSE, nullptr, current.listing_begun ? FALSE : TRUE);
      current.listing_begun = true;
      if (NT_SUCCESS(status)) {
        walked = visit_batch(state, current, index, walker, push_entered, &state);
      } else {
        current.listing_over = true;  // STATUS_NO_MORE_FILES, or nothing more can be listed
      }
      continue;
    }
    --state.depth;
    if (state.depth > 0) {
      if (walker.left != nullptr) {
        walker.left(walker.context, current.handle);
      }
      CloseHandle(current.handle);
      std::free(current.relative);
    }
  }
  free_state(state);
  if (root_listing != nullptr) {
    CloseHandle(root_listing);
  }
  return walked;
}

bool is_empty_directory(HANDLE directory) {
  const HANDLE listing = reopen_for_listing(directory);
  if (listing == nullptr) {
    return false;
  }
  // Room for one entry with the longest name a component can have.
  alignas(FILE_DIRECTORY_INFORMATION) unsigned char buffer[sizeof(FILE_DIRECTORY_INFORMATION) + 256 * sizeof(wchar_t)];
  bool empty = false;
  for (BOOLEAN restart = TRUE;; restart = FALSE) {
    IO_STATUS_BLOCK status_block;
    const NTSTATUS status = NtQueryDirectoryFile(listing, nullptr, nullptr, nullptr, &status_block, buffer,
                                                 sizeof buffer, FileDirectoryInformation, TRUE, nullptr, restart);
    if (!NT_SUCCESS(status)) {
      empty = status == status_no_more_files;
      break;
    }
    if (!is_dot_entry(*reinterpret_cast<const FILE_DIRECTORY_INFORMATION*>(buffer))) {
      break;
    }
  }
  CloseHandle(listing);
  return empty;
}
