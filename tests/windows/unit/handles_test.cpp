#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "text/bounded_text.h"
#include "handles/changes.h"
#include "text/decimal_text.h"
#include "handles/facts.h"
#include "handles/native_calls.h"
#include "handles/open.h"
#include "handles/tree_walk.h"
#include "tests/windows/support/links.h"
#include "tests/windows/support/scratch_directory.h"

// The kit of handle-based calls that the launcher and the Windows packer
// share.
namespace {

// Capacity counts the terminator: "abc" and "defg" make 7 units and fit in 8, while "defgh" would
// need 9.
TEST(BoundedText, AppendsWhatFitsAndLeavesTheBufferAsItWasOtherwise) {
  struct append_case {
    const wchar_t* before;
    const wchar_t* added;
    size_t capacity;
    bool fits;
  };
  const append_case cases[] = {
      {L"abc", L"defg", 8, true},    // ends at capacity less one
      {L"abc", L"defgh", 8, false},  // the terminator would not fit
      {L"", L"", 1, true},
      {L"", L"a", 1, false},
      {L"abcdefg", L"", 8, true},
  };
  for (const append_case& test : cases) {
    SCOPED_TRACE(std::wstring(test.before) + L"+" + test.added);
    wchar_t buffer[16] = {};
    std::wcscpy(buffer, test.before);
    // This mark lies beyond every capacity in the table, so a write that ran on to the end of the
    // real buffer would show. It is set after the copy and must survive both outcomes.
    buffer[15] = L'#';
    EXPECT_EQ(append_if_it_fits(buffer, test.added, test.capacity), test.fits);
    EXPECT_EQ(std::wstring(buffer), test.fits ? std::wstring(test.before) + test.added : std::wstring(test.before));
    EXPECT_EQ(buffer[15], L'#') << "nothing is written past the capacity";
  }
  // With no terminator within the capacity there is no end to append at, so both calls must refuse
  // rather than read on past the array.
  wchar_t unterminated[4] = {L'a', L'b', L'c', L'd'};
  size_t length = 0;
  EXPECT_FALSE(bounded_length(unterminated, 4, length));
  EXPECT_FALSE(append_if_it_fits(unterminated, L"", 4));
}

struct walk_record {
  std::vector<std::wstring> visited;
  std::vector<std::wstring> refused;
  int left = 0;
};

// A link to a directory is listed with the directory attribute too, so this asks to enter it as
// well. Keeping out is left to the walk, which is what the test relies on.
walk_step enter_directories(void* context, const walk_entry& entry) {
  auto& record = *static_cast<walk_record*>(context);
  record.visited.push_back(entry.relative != nullptr ? entry.relative : L"<too long>");
  return (entry.listed.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? walk_step::enter : walk_step::next;
}

walk_step note_refused(void* context, const walk_entry& entry) {
  static_cast<walk_record*>(context)->refused.push_back(entry.relative);
  return walk_step::next;
}

void count_left(void* context, HANDLE) {
  ++static_cast<walk_record*>(context)->left;
}

// The caller closes the handle. A failed open is recorded but does not end the test, since the
// check here is not a fatal one.
HANDLE open_listing(const std::wstring& path) {
  HANDLE opened = nullptr;
  EXPECT_TRUE(NT_SUCCESS(open_path(path.c_str(), {FILE_LIST_DIRECTORY, share_all, FILE_OPEN, FILE_DIRECTORY_FILE},
                                   opened)));
  return opened;
}

// The digits the launcher's messages and names are made of, where the
// runtime's printf once made them: the ends of the range included.
TEST(DecimalText, WritesEveryValueAsPrintfWould) {
  // The lowest value is written as a subtraction because its digits without the sign do not fit a
  // `long long`. It is also the longest text here, 20 characters before the terminator, and has no
  // positive counterpart to negate into.
  const long long values[] = {0, 7, -7, 10, 4294967295LL, -1073741823LL, 133500000000000000LL,
                              9223372036854775807LL, -9223372036854775807LL - 1};
  for (const long long value : values) {
    char text[decimal_text_capacity];
    write_decimal(value, text);
    EXPECT_EQ(std::string(text), std::to_string(value));
  }
}

TEST(TreeWalk, VisitsEveryEntryByItsPathBelowTheRootAndNeverEntersALink) {
  const scratch_directory scratch;
  const std::wstring tree = scratch.make_directory(L"tree");
  const std::wstring outside = scratch.make_directory(L"outside");
  write_file(outside + L"\\secret.txt", "outside");
  write_file(tree + L"\\top.txt", "t");
  scratch.make_directory(L"tree\\a\\b\\c");
  write_file(tree + L"\\a\\b\\c\\deep.txt", "d");
  make_link(outside, tree + L"\\a\\link");

  walk_record record;
  const HANDLE root = open_listing(tree);
  ASSERT_NE(root, nullptr);
  EXPECT_TRUE(walk_tree(root, {enter_directories, note_refused, count_left, &record, FILE_TRAVERSE}));
  CloseHandle(root);
  // Sorting keeps the test independent of the order in which the file system lists entries.
  std::sort(record.visited.begin(), record.visited.end());
  EXPECT_EQ(record.visited, (std::vector<std::wstring>{L"a", L"a\\b", L"a\\b\\c", L"a\\b\\c\\deep.txt", L"a\\link",
                                                        L"top.txt"}));
  // The link appears in both lists: it is visited as an entry of `a`, then refused when the
  // callback asks to enter it. `secret.txt` appears in neither.
  EXPECT_EQ(record.refused, std::vector<std::wstring>{L"a\\link"});
  // The root is not reported as left; its handle stays with the caller.
  EXPECT_EQ(record.left, 3) << "a, b and c, each once";
}

// Directories are left children first, so that a removal can mark each
// once it is empty; a stop ends the walk at once.
TEST(TreeWalk, LeavesADirectoryOnlyAfterEverythingBelowItAndStopsWhenAsked) {
  const scratch_directory scratch;
  const std::wstring tree = scratch.make_directory(L"tree");
  for (int index = 0; index < 300; ++index) {
    scratch.make_directory(L"tree\\d" + std::to_wstring(index) + L"\\inner");
  }
  struct removal {
    int removed = 0;
    static walk_step visit(void*, const walk_entry&) { return walk_step::enter; }
    static void left(void* context, HANDLE directory) {
      // Windows refuses to mark a directory that still has entries, so the count rises for an
      // outer directory only if its `inner` is already gone.
      if (set_deletion_mark(directory, true)) {
        ++static_cast<removal*>(context)->removed;
      }
    }
  } removed;
  const HANDLE root = open_listing(tree);
  // `DELETE` is the access that marking a directory through its handle needs. No callback for
  // refusals is given, as this tree holds no links.
  EXPECT_TRUE(walk_tree(root, {removal::visit, nullptr, removal::left, &removed, DELETE}));
  // 300 outer directories and one `inner` in each make 600; a parent left before its child would
  // bring the count below that.
  EXPECT_EQ(removed.removed, 600);
  EXPECT_TRUE(is_empty_directory(root));
  CloseHandle(root);

  // Only the contents were removed, so `tree` itself still stands and can be filled again.
  // Stopping at `x` must make the walk return false, without visiting `y` or reporting any
  // directory as left.
  scratch.make_directory(L"tree\\x\\y");
  walk_record record;
  const HANDLE again = open_listing(tree);
  EXPECT_FALSE(walk_tree(again, {[](void* context, const walk_entry& entry) {
                                   static_cast<walk_record*>(context)->visited.push_back(entry.relative);
                                   return walk_step::stop;
                                 },
                                 nullptr, count_left, &record, 0}));
  CloseHandle(again);
  EXPECT_EQ(record.visited, std::vector<std::wstring>{L"x"});
  EXPECT_EQ(record.left, 0);
}

// What a walk on several threads met, from whichever thread met it.
struct shared_walk_record {
  SRWLOCK lock = SRWLOCK_INIT;
  std::vector<std::wstring> visited;  // "DEPTH:PATH"
  std::vector<std::wstring> refused;
  std::set<DWORD> threads;
  DWORD pause_at_root = 1;     // ms at each directory of the root's own
  DWORD pause_below_root = 0;  // ms at each entry below the root's own
  size_t stop_after_root_entries = 0;
  size_t root_entries = 0;
  std::wstring stop_at;  // stop when this entry is visited

  static walk_step visit(void* context, const walk_entry& entry) {
    auto& record = *static_cast<shared_walk_record*>(context);
    const bool directory = (entry.listed.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    Sleep(entry.depth > 0 ? record.pause_below_root : directory ? record.pause_at_root : 0);
    AcquireSRWLockExclusive(&record.lock);
    record.visited.push_back(std::to_wstring(entry.depth) + L":" + entry.relative);
    record.threads.insert(GetCurrentThreadId());
    const bool stop = (entry.depth == 0 && ++record.root_entries == record.stop_after_root_entries) ||
                      record.stop_at == entry.relative;
    ReleaseSRWLockExclusive(&record.lock);
    return stop ? walk_step::stop : directory ? walk_step::enter : walk_step::next;
  }
  static walk_step refuse(void* context, const walk_entry& entry) {
    auto& record = *static_cast<shared_walk_record*>(context);
    AcquireSRWLockExclusive(&record.lock);
    record.refused.push_back(entry.relative);
    ReleaseSRWLockExclusive(&record.lock);
    return walk_step::next;
  }
};

// The directories below `tree` that some handle still holds: an open that
// shares nothing fails on those (Wine has no count of a process's handles).
std::vector<std::wstring> directories_held(const std::wstring& tree, const std::vector<std::wstring>& names) {
  std::vector<std::wstring> held;
  for (const std::wstring& name : names) {
    const HANDLE alone = CreateFileW((tree + L"\\" + name).c_str(), FILE_LIST_DIRECTORY, 0, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (alone == INVALID_HANDLE_VALUE) {
      held.push_back(name);
    } else {
      CloseHandle(alone);
    }
  }
  return held;
}

// Levels listed on several threads at once: every entry is met once, by
// its path and at its depth, a link is refused and never entered, the
// threads share the work, and a stop with levels still waiting ends the
// walk with every directory it opened closed.
TEST(TreeWalkOnThreads, MeetsEachEntryOnceSharesTheLevelsAndStopsWithNothingLeftOpen) {
  const scratch_directory scratch;
  const std::wstring tree = scratch.make_directory(L"tree");
  const std::wstring outside = scratch.make_directory(L"outside");
  write_file(outside + L"\\secret.txt", "outside");
  std::vector<std::wstring> expected = {L"0:top.txt", L"1:d3\\link"};
  std::vector<std::wstring> directories;
  write_file(tree + L"\\top.txt", "t");
  constexpr size_t levels = 24;
  for (size_t index = 0; index < levels; ++index) {
    const std::wstring name = L"d" + std::to_wstring(index);
    scratch.make_directory(L"tree\\" + name + L"\\inner");
    write_file(tree + L"\\" + name + L"\\inner\\file.txt", "f");
    expected.insert(expected.end(), {L"0:" + name, L"1:" + name + L"\\inner", L"2:" + name + L"\\inner\\file.txt"});
    directories.insert(directories.end(), {name, name + L"\\inner"});
  }
  make_link(outside, tree + L"\\d3\\link");
  std::sort(expected.begin(), expected.end());
  ASSERT_TRUE(directories_held(tree, directories).empty());

  for (const unsigned threads : {1u, 2u, 4u}) {
    SCOPED_TRACE(threads);
    shared_walk_record record;
    const HANDLE root = open_listing(tree);
    EXPECT_TRUE(walk_tree_on_threads(
        root, {shared_walk_record::visit, shared_walk_record::refuse, nullptr, &record, FILE_TRAVERSE}, threads));
    CloseHandle(root);
    EXPECT_EQ(directories_held(tree, directories), std::vector<std::wstring>{});
    std::sort(record.visited.begin(), record.visited.end());
    EXPECT_EQ(record.visited, expected);
    EXPECT_EQ(record.refused, std::vector<std::wstring>{L"d3\\link"});
    if (threads == 1) {
      EXPECT_EQ(record.threads, std::set<DWORD>{GetCurrentThreadId()});
    } else {
      EXPECT_GT(record.threads.size(), 1u) << "the levels were shared";
    }
  }

  // The root is listed at once while each level below takes the helpers
  // long, so the stop at the root's last entry leaves most levels waiting.
  shared_walk_record stopped;
  stopped.pause_at_root = 0;
  stopped.pause_below_root = 30;
  stopped.stop_after_root_entries = levels + 1;
  const HANDLE root = open_listing(tree);
  EXPECT_FALSE(walk_tree_on_threads(
      root, {shared_walk_record::visit, shared_walk_record::refuse, nullptr, &stopped, FILE_TRAVERSE}, 4));
  CloseHandle(root);
  EXPECT_EQ(directories_held(tree, directories), std::vector<std::wstring>{})
      << "every level opened is closed, those left waiting too";
  const size_t met = stopped.visited.size();
  Sleep(100);
  EXPECT_EQ(stopped.visited.size(), met) << "no thread walks on after the walk returned";
  EXPECT_LT(met, levels + 1 + 2 * levels) << "the stop came with levels still waiting";
}

// A walk that one thread stops while others still list levels, add more
// and would start helpers for them: the walk returns only once every
// thread it started is done, having closed what it opened. Stops at
// directories of a tree of many levels, on many threads, in turn.
TEST(TreeWalkOnThreads, AStopWhileOthersListAndStartHelpersEndsWithEveryThreadDone) {
  const scratch_directory scratch;
  const std::wstring tree = scratch.make_directory(L"tree");
  constexpr int width = 12;
  std::vector<std::wstring> directories;
  for (int first = 0; first < width; ++first) {
    for (int second = 0; second < width; ++second) {
      const std::wstring top = L"d" + std::to_wstring(first);
      const std::wstring path = top + L"\\d" + std::to_wstring(second);
      scratch.make_directory(L"tree\\" + path);
      directories.push_back(path);
      if (second == 0) {
        directories.push_back(top);
      }
    }
  }
  for (int stop = 0; stop < width; ++stop) {
    for (const int at : {0, width - 1}) {
      const std::wstring stop_at = L"d" + std::to_wstring(stop) + L"\\d" + std::to_wstring(at);
      SCOPED_TRACE(stop_at);
      shared_walk_record record;
      record.stop_at = stop_at;
      record.pause_at_root = 0;
      record.pause_below_root = 1;  // the other levels are still being listed at the stop
      const HANDLE root = open_listing(tree);
      EXPECT_FALSE(walk_tree_on_threads(
          root, {shared_walk_record::visit, shared_walk_record::refuse, nullptr, &record, FILE_TRAVERSE}, 16));
      CloseHandle(root);
      AcquireSRWLockExclusive(&record.lock);
      const size_t met = record.visited.size();
      ReleaseSRWLockExclusive(&record.lock);
      Sleep(20);
      AcquireSRWLockExclusive(&record.lock);
      EXPECT_EQ(record.visited.size(), met) << "no thread walks on after the walk returned";
      ReleaseSRWLockExclusive(&record.lock);
    }
  }
  EXPECT_EQ(directories_held(tree, directories), std::vector<std::wstring>{});
}

TEST(HandleChanges, ARenameThatMayNotReplaceLeavesBothNamesAsTheyWere) {
  const scratch_directory scratch;
  write_file(scratch / L"first.txt", "first");
  write_file(scratch / L"second.txt", "second");
  const HANDLE directory = open_listing(scratch.path());
  HANDLE file = nullptr;
  // Renaming through a handle needs `DELETE` access on the file.
  ASSERT_TRUE(NT_SUCCESS(open_relative(directory, L"first.txt", {DELETE, share_all, FILE_OPEN, 0}, file)));
  // The length counts the name's units without a terminator: 10 for `second.txt`, 9 for
  // `third.txt`. The same handle serves both attempts, so a refused rename must leave it usable.
  EXPECT_EQ(rename_open_file(file, directory, L"second.txt", 10, false), status_object_name_collision);
  EXPECT_TRUE(NT_SUCCESS(rename_open_file(file, directory, L"third.txt", 9, false)));
  CloseHandle(file);
  CloseHandle(directory);
  EXPECT_EQ(list_directory(scratch.path()), L"second.txt third.txt");
  EXPECT_EQ(read_file(scratch / L"third.txt"), "first");
}

// Under Wine a Linux link opens as what it leads to, so only the listing
// shows it; on Windows a junction shows on its own handle too.
TEST(HandleFacts, ALinkIsNoPlainDirectoryEntryAndAPlainDirectoryIs) {
  const scratch_directory scratch;
  const std::wstring real = scratch.make_directory(L"real");
  make_link(real, scratch / L"link");
  const HANDLE parent = open_listing(scratch.path());
  for (const auto& [name, plain] : {std::pair{L"real", true}, std::pair{L"link", false}}) {
    HANDLE opened = nullptr;
    // Both names open successfully as directories, so the open alone does not tell them apart; the
    // check is given the parent and the name as well.
    ASSERT_TRUE(NT_SUCCESS(
        open_relative(parent, name, {FILE_READ_ATTRIBUTES, share_all, FILE_OPEN, FILE_DIRECTORY_FILE}, opened)));
    EXPECT_EQ(is_plain_directory_entry(parent, name, std::wcslen(name), opened), plain) << name;
    CloseHandle(opened);
  }
  HANDLE same = nullptr;
  ASSERT_TRUE(NT_SUCCESS(open_relative(parent, L"", {FILE_READ_ATTRIBUTES, share_all, FILE_OPEN, 0}, same)));
  handle_identity left;
  handle_identity right;
  // Identity belongs to the directory and not to the handle, so two separate opens of it must
  // compare equal.
  EXPECT_TRUE(read_identity(parent, left) && read_identity(same, right) && same_identity(left, right));
  CloseHandle(same);
  CloseHandle(parent);
}

// What a scanner holding a new file does to a rename, stood in for by a
// call that is refused a number of times: the rename is tried again with a
// growing pause until it goes, or until the patience is spent; a name that
// is taken is no reason to try again.
struct refusing_rename {
  static inline int refusals_left = 0;
  static inline int calls = 0;
  static inline NTSTATUS refusal = 0;
  static NTSTATUS call(HANDLE, HANDLE, const wchar_t*, size_t, bool) {
    ++calls;
    // The count is compared before it is lowered: with 4 refusals, calls one to four are refused
    // and the fifth succeeds.
    return refusals_left-- > 0 ? refusal : 0;
  }
};

TEST(HandleChanges, ARefusedRenameIsTriedAgainForAWhileButATakenNameIsNot) {
  constexpr NTSTATUS sharing_violation = static_cast<NTSTATUS>(0xC0000043);
  struct retry_case {
    const char* name;
    int refusals;
    NTSTATUS refusal;
    DWORD patience_ms;
    NTSTATUS result;
    int calls;
  };
  // Pauses double from 10 ms. Four refusals cost 10+20+40+80 = 150 ms, well within 3000, and the
  // fifth call succeeds. With 300 ms of patience the next pause would be 160, but only 150 remain,
  // so it is cut to that and a sixth call is the last.
  const retry_case cases[] = {
      {"refused four times", 4, sharing_violation, 3000, 0, 5},
      {"refused throughout", 1000, sharing_violation, 300, sharing_violation, 6},  // after 10+20+40+80+150 ms
      {"the name taken", 1000, status_object_name_collision, 3000, status_object_name_collision, 1},
  };
  for (const retry_case& test : cases) {
    SCOPED_TRACE(test.name);
    refusing_rename::refusals_left = test.refusals;
    refusing_rename::calls = 0;
    refusing_rename::refusal = test.refusal;
    const ULONGLONG start = GetTickCount64();
    EXPECT_EQ(rename_with_retries(nullptr, nullptr, L"x", 1, test.patience_ms, refusing_rename::call), test.result);
    EXPECT_EQ(refusing_rename::calls, test.calls);
    // The extra second allows for a slow machine; the bound only shows that the waiting ends about
    // when the patience does.
    EXPECT_LE(GetTickCount64() - start, test.patience_ms + 1000);
  }
}

}  // namespace
