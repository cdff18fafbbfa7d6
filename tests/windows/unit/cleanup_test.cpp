#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "attached/extract.h"
#include "attached/reader.h"
#include "launcher/cleanup.h"
#include "handles/remove_tree.h"
#include "base/shared_state.h"
#include "tests/windows/support/attached_data.h"
#include "tests/windows/support/long_paths.h"
#include "tests/windows/support/scratch_directory.h"
#include "tests/windows/support/links.h"
#include "tests/windows/support/system_events.h"

namespace {

void make_read_only(const std::wstring& path) {
  SetFileAttributesW(path.c_str(), GetFileAttributesW(path.c_str()) | FILE_ATTRIBUTE_READONLY);
}

TEST(RemoveTree, RemovesReadOnlyFilesEmptyAndDeepDirectories) {
  const scratch_directory scratch;
  const std::wstring tree = scratch.make_directory(L"tree");
  write_file(tree + L"\\read-only.txt", "r");
  make_read_only(tree + L"\\read-only.txt");
  scratch.make_directory(L"tree\\empty\\inside");
  scratch.make_directory(L"tree\\read-only-directory");
  make_read_only(tree + L"\\read-only-directory");
  const std::wstring deep = make_directory_of_length(tree, 2000);
  write_file(deep + L"\\bottom.txt", "deep");
  make_read_only(deep + L"\\bottom.txt");

  remove_directory_tree(tree);
  EXPECT_FALSE(directory_exists(tree));
  EXPECT_EQ(list_directory(scratch.path()), L"");
}

// The link is left in place when it cannot be removed by itself; whatever it
// points at stays untouched, an empty directory included.
TEST(RemoveTree, NeverFollowsALinkOutOfTheTree) {
  const scratch_directory scratch;
  const std::wstring tree = scratch.make_directory(L"tree");
  const std::wstring outside = scratch.make_directory(L"outside");
  const std::wstring empty_outside = scratch.make_directory(L"empty-outside");
  write_file(outside + L"\\keep.txt", "keep");
  scratch.make_directory(L"outside\\sub");
  write_file(tree + L"\\file.txt", "in the tree");
  make_link(outside, tree + L"\\link");
  make_link(empty_outside, tree + L"\\empty-link");

  remove_directory_tree(tree);
  EXPECT_EQ(read_file(outside + L"\\keep.txt"), "keep");
  EXPECT_EQ(list_directory(outside), L"keep.txt sub");
  EXPECT_TRUE(directory_exists(empty_outside));
  EXPECT_FALSE(file_exists(tree + L"\\file.txt"));
}

TEST(RemoveTree, TreeThatIsALinkIsNotEntered) {
  const scratch_directory scratch;
  const std::wstring outside = scratch.make_directory(L"outside");
  write_file(outside + L"\\keep.txt", "keep");
  make_link(outside, scratch / L"tree");
  remove_directory_tree(scratch / L"tree");
  EXPECT_EQ(read_file(outside + L"\\keep.txt"), "keep");
}

TEST(RemoveTree, MissingTreeChangesNothing) {
  const scratch_directory scratch;
  remove_directory_tree(scratch / L"missing");
  EXPECT_EQ(list_directory(scratch.path()), L"");
}

HANDLE hold(const std::wstring& directory, DWORD sharing) {
  return CreateFileW(directory.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE, sharing, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

BY_HANDLE_FILE_INFORMATION identity_of(HANDLE held) {
  BY_HANDLE_FILE_INFORMATION identity = {};
  GetFileInformationByHandle(held, &identity);
  return identity;
}

// The clean-up goes through the handle alone: with the held directory moved
// away after it was opened and another tree put at its old path, that tree
// is not touched. (Whether the moved one is emptied differs: Windows empties
// it; Wine ties a deletion to the name a file was opened under and deletes
// nothing once its directory was renamed.)
TEST(RemoveHeldTree, NeverTouchesWhatWasPutAtTheHeldDirectorysOldPath) {
  const scratch_directory scratch;
  const std::wstring tree = scratch.make_directory(L"tree");
  scratch.make_directory(L"tree\\sub");
  write_file(tree + L"\\sub\\file.txt", "ours");
  write_file(tree + L"\\top.txt", "ours");
  const HANDLE held = hold(tree, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(MoveFileExW(tree.c_str(), (scratch / L"moved").c_str(), 0));
  scratch.make_directory(L"tree\\sub");
  write_file(tree + L"\\sub\\file.txt", "foreign");
  write_file(tree + L"\\top.txt", "foreign");

  remove_tree_contents(held);
  CloseHandle(held);
  EXPECT_EQ(read_file(tree + L"\\sub\\file.txt"), "foreign");
  EXPECT_EQ(read_file(tree + L"\\top.txt"), "foreign");
}

// The directory itself goes only when what stands at its path is the very
// directory that was held: not another one put there, empty as it may be,
// nor a file.
TEST(RemoveDirectoryIfSame, RemovesOnlyTheDirectoryItWasGiven) {
  const scratch_directory scratch;
  const std::wstring ours = scratch.make_directory(L"ours");
  const HANDLE held = hold(ours, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const BY_HANDLE_FILE_INFORMATION identity = identity_of(held);
  CloseHandle(held);

  scratch.make_directory(L"other");
  write_file(scratch / L"file", "a file");
  const HANDLE folder = hold(scratch.path(), FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  EXPECT_FALSE(remove_directory_if_same(folder, L"other", identity));
  EXPECT_FALSE(remove_directory_if_same(folder, L"file", identity));
  EXPECT_FALSE(remove_directory_if_same(folder, L"missing", identity));
  EXPECT_EQ(list_directory(scratch.path()), L"file other ours");

  ASSERT_TRUE(MoveFileExW(ours.c_str(), (scratch / L"renamed").c_str(), 0));
  EXPECT_TRUE(remove_directory_if_same(folder, L"renamed", identity));
  CloseHandle(folder);
  EXPECT_EQ(list_directory(scratch.path()), L"file other");
}

TEST(RemoveHeldTree, ADirectoryWithAFileHeldOpenIsNotEmptiedAndCanBeTriedAgain) {
  const scratch_directory scratch;
  const std::wstring tree = scratch.make_directory(L"tree");
  write_file(tree + L"\\held.txt", "held");
  write_file(tree + L"\\free.txt", "free");
  const HANDLE holder = CreateFileW((tree + L"\\held.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  const HANDLE held = hold(tree, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(remove_tree_contents(held));
  EXPECT_EQ(list_directory(tree), L"held.txt");
  CloseHandle(holder);
  EXPECT_TRUE(remove_tree_contents(held));
  EXPECT_EQ(list_directory(tree), L"");
  CloseHandle(held);
}

// The handler's side of the clean-up, called here as the system calls it,
// over a state of the case's own whose target directory a real extraction
// made, so that it is held and ours.
struct handler_case {
  handler_case() {
    target = scratch / L"onefile_1_2";
    resource = attached_data({{L"program.exe", "p"}, {L"lib\\data.bin", "d"}});
    open_attached_data_at(reader, resource.data(), resource.size());
    wcscpy(path, target.c_str());
    program_name program;
    extract_attached_files(shared, reader, *work, {{nullptr, path, 0}, false, {nullptr, nullptr}, nullptr}, program);
    close_attached_data(reader);
  }
  ~handler_case() {
    for (const HANDLE held : {shared.target_directory, shared.target_base}) {
      if (held != nullptr) {
        CloseHandle(held);
      }
    }
  }
  handler_case(const handler_case&) = delete;
  handler_case& operator=(const handler_case&) = delete;

  scratch_directory scratch;
  std::wstring target;
  wchar_t path[path_capacity] = {};
  bytes resource;
  shared_state shared;
  attached_reader reader;
  std::unique_ptr<extraction> work = std::make_unique<extraction>();
};

// Before clean-up is armed, none of the five events touches the disk; once
// armed, codes other than the five do not either. The handler answers FALSE
// to all, leaving the event to the system.
TEST(SignalHandler, EventsBeforeCleanUpIsArmedAndOtherCodesTouchNothing) {
  const struct {
    const char* name;
    bool armed;
    std::vector<DWORD> events;
  } cases[] = {
      {"before clean-up is armed", false,
       {CTRL_C_EVENT, CTRL_BREAK_EVENT, CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT}},
      {"other codes", true, {3u, 4u, 7u, 0xFFFFFFFFu}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    handler_case run;
    run.shared.cleanup_armed.store(test.armed);
    for (const DWORD event : test.events) {
      EXPECT_FALSE(handle_console_event(run.shared, event)) << event;
    }
    EXPECT_EQ(list_directory(run.target), L"lib program.exe");
  }
}

class SignalHandlerEvent : public testing::TestWithParam<DWORD> {};

TEST_P(SignalHandlerEvent, RemovesTheTargetDirectory) {
  handler_case run;
  run.shared.cleanup_armed.store(true);
  EXPECT_FALSE(handle_console_event(run.shared, GetParam()));
  EXPECT_FALSE(directory_exists(run.target));
  EXPECT_EQ(run.shared.target_directory, nullptr);
}

INSTANTIATE_TEST_SUITE_P(EachOfTheFive, SignalHandlerEvent,
                         testing::Values(CTRL_C_EVENT, CTRL_BREAK_EVENT, CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT,
                                         CTRL_SHUTDOWN_EVENT));

}  // namespace
