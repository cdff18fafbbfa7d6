#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "attached/extract.h"
#include "attached/reader.h"
#include "launcher/cleanup.h"
#include "launcher/remove_tree.h"
#include "launcher/run_state.h"
#include "tests/windows/support/attached_data.h"
#include "tests/windows/support/long_paths.h"
#include "tests/windows/support/scratch_directory.h"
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

  remove_directory_tree(tree.c_str());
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
  make_linux_link(outside, tree + L"\\link");
  make_linux_link(empty_outside, tree + L"\\empty-link");

  remove_directory_tree(tree.c_str());
  EXPECT_EQ(read_file(outside + L"\\keep.txt"), "keep");
  EXPECT_EQ(list_directory(outside), L"keep.txt sub");
  EXPECT_TRUE(directory_exists(empty_outside));
  EXPECT_FALSE(file_exists(tree + L"\\file.txt"));
}

TEST(RemoveTree, TreeThatIsALinkIsNotEntered) {
  const scratch_directory scratch;
  const std::wstring outside = scratch.make_directory(L"outside");
  write_file(outside + L"\\keep.txt", "keep");
  make_linux_link(outside, scratch / L"tree");
  remove_directory_tree((scratch / L"tree").c_str());
  EXPECT_EQ(read_file(outside + L"\\keep.txt"), "keep");
}

TEST(RemoveTree, MissingTreeChangesNothing) {
  const scratch_directory scratch;
  remove_directory_tree((scratch / L"missing").c_str());
  EXPECT_EQ(list_directory(scratch.path()), L"");
}

// The handler's side of the clean-up, called here as the system calls it;
// the target directory is made by a real extraction, so that it is ours.
class SignalHandler : public testing::Test {
 protected:
  void SetUp() override {
    target_ = scratch_ / L"onefile_1_2";
    resource_ = attached_data({{L"program.exe", "p"}, {L"lib\\data.bin", "d"}});
    open_attached_data_at(resource_.data(), resource_.size());
    extract_attached_files(target_.c_str());
    close_attached_data();
    wcscpy(target_directory, target_.c_str());
  }

  scratch_directory scratch_;
  std::wstring target_;
  bytes resource_;
};

TEST_F(SignalHandler, EventBeforeCleanUpIsArmedTouchesNothing) {
  for (const DWORD event : {CTRL_C_EVENT, CTRL_BREAK_EVENT, CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT}) {
    EXPECT_FALSE(console_signal_handler(event));
  }
  EXPECT_EQ(list_directory(target_), L"lib program.exe");
}

TEST_F(SignalHandler, OtherEventCodesTouchNothing) {
  cleanup_armed.store(true);
  for (const DWORD event : {3u, 4u, 7u, 0xFFFFFFFFu}) {
    EXPECT_FALSE(console_signal_handler(event));
  }
  EXPECT_EQ(list_directory(target_), L"lib program.exe");
}

TEST_F(SignalHandler, EachOfTheFiveEventsRemovesTheTargetDirectory) {
  cleanup_armed.store(true);
  for (const DWORD event : {CTRL_C_EVENT, CTRL_BREAK_EVENT, CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT}) {
    CreateDirectoryW(target_.c_str(), nullptr);
    write_file(target_ + L"\\program.exe", "p");
    EXPECT_FALSE(console_signal_handler(event));
    EXPECT_FALSE(directory_exists(target_)) << "event " << event;
  }
}

}  // namespace
