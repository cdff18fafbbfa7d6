#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "handles/open.h"
#include "paths/directories.h"
#include "paths/entry_directories.h"
#include "tests/windows/support/linux_commands.h"
#include "tests/windows/support/scratch_directory.h"

namespace {

TEST(BaseFolder, MakesTheMissingLevelsBelowTheDeepestThatExists) {
  const scratch_directory scratch;
  size_t made = 0;
  const HANDLE folder = open_base_folder((scratch / L"t1\\t2\\t3").c_str(), true, &made);
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(made, 3u);
  CloseHandle(folder);
  EXPECT_TRUE(directory_exists(scratch / L"t1\\t2\\t3"));

  const HANDLE again = open_base_folder((scratch / L"t1\\t2\\t3").c_str(), true, &made);
  EXPECT_NE(again, nullptr);
  EXPECT_EQ(made, 0u);
  CloseHandle(again);
  EXPECT_EQ(open_base_folder((scratch / L"missing").c_str(), false), nullptr);
  EXPECT_FALSE(directory_exists(scratch / L"missing"));

  write_file(scratch / L"file", "a file");
  EXPECT_EQ(open_base_folder((scratch / L"file\\below").c_str(), true), nullptr);
  EXPECT_EQ(read_file(scratch / L"file"), "a file");
}

// A temp folder that is a junction is lawful: it is followed, once.
TEST(BaseFolder, FollowsALinkOnTheWayToIt) {
  const scratch_directory scratch;
  const std::wstring real = scratch.make_directory(L"real");
  make_linux_link(real, scratch / L"temp");
  const HANDLE folder = open_base_folder((scratch / L"temp").c_str(), true);
  ASSERT_NE(folder, nullptr);
  const HANDLE made = create_private_directory(folder, L"onefile_1_2");
  EXPECT_NE(made, nullptr);
  CloseHandle(made);
  CloseHandle(folder);
  EXPECT_TRUE(directory_exists(real + L"\\onefile_1_2"));
}

TEST(PrivateDirectory, IsMadeInItsFolderAndHeld) {
  const scratch_directory scratch;
  const HANDLE base = open_base_folder(scratch.path().c_str(), false);
  const HANDLE held = create_private_directory(base, L"target");
  ASSERT_NE(held, nullptr);
  // No one may rename or delete it while it is held, nor the files in it.
  write_file(scratch / L"target\\inside.txt", "inside");
  EXPECT_FALSE(MoveFileExW((scratch / L"target").c_str(), (scratch / L"moved").c_str(), 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_FALSE(RemoveDirectoryW((scratch / L"target").c_str()));
  EXPECT_TRUE(file_exists(scratch / L"target\\inside.txt"));
  CloseHandle(held);
  EXPECT_TRUE(MoveFileExW((scratch / L"target").c_str(), (scratch / L"moved").c_str(), 0));
  CloseHandle(base);
}

TEST(PrivateDirectory, AnythingAlreadyThereIsRefusedAndLeftAsItWas) {
  const scratch_directory scratch;
  scratch.make_directory(L"dir");
  write_file(scratch / L"dir\\planted.dll", "planted");
  write_file(scratch / L"file", "a file");
  const HANDLE base = open_base_folder(scratch.path().c_str(), false);
  EXPECT_EQ(create_private_directory(base, L"dir"), nullptr);
  EXPECT_EQ(create_private_directory(base, L"file"), nullptr);
  CloseHandle(base);
  EXPECT_EQ(list_directory(scratch / L"dir"), L"planted.dll");
  EXPECT_EQ(read_file(scratch / L"dir\\planted.dll"), "planted");
  EXPECT_EQ(read_file(scratch / L"file"), "a file");
}

// The directories of an extraction, below a root held as the target
// directory is.
class EntryDirectories : public testing::Test {
 protected:
  void SetUp() override {
    base_ = open_base_folder(scratch_.path().c_str(), false);
    root_ = create_private_directory(base_, L"root");
    ASSERT_NE(root_, nullptr);
    begin_entry_directories(root_);
  }
  void TearDown() override {
    end_entry_directories();
    CloseHandle(root_);
    CloseHandle(base_);
  }
  // The directory for `name`, as extraction asks for it; where the file's
  // own name starts, or -1 when it is refused.
  int directory_for(const std::wstring& name) {
    size_t leaf = 0;
    bool temporary = false;
    const HANDLE directory = entry_directory(name.c_str(), leaf, temporary);
    if (directory == nullptr) {
      return -1;
    }
    if (temporary) {
      CloseHandle(directory);
    }
    return static_cast<int>(leaf);
  }

  scratch_directory scratch_;
  HANDLE base_ = nullptr;
  HANDLE root_ = nullptr;
};

TEST_F(EntryDirectories, MakesTheLevelsAnEntryNeedsWhicheverSeparatorItUses) {
  EXPECT_EQ(directory_for(L"top.txt"), 0);
  EXPECT_EQ(directory_for(L"lib\\pkg\\m.dll"), 8);
  EXPECT_EQ(directory_for(L"lib/pkg/n.dll"), 8);
  EXPECT_EQ(directory_for(L"lib\\other/x"), 10);
  EXPECT_EQ(list_directory(scratch_ / L"root"), L"lib");
  EXPECT_EQ(list_directory(scratch_ / L"root\\lib"), L"other pkg");
}

// A level that someone put there as a link or a file is never used: the
// entry is refused, and nothing is written where the link leads.
TEST_F(EntryDirectories, ALevelThatIsALinkOrAFileIsRefused) {
  const std::wstring outside = scratch_.make_directory(L"outside");
  make_linux_link(outside, scratch_ / L"root\\linked");
  write_file(scratch_ / L"root\\plain", "a file");
  EXPECT_EQ(directory_for(L"linked\\below\\evil.dll"), -1);
  EXPECT_EQ(directory_for(L"plain\\evil.dll"), -1);
  EXPECT_EQ(list_directory(outside), L"");
  EXPECT_EQ(read_file(scratch_ / L"root\\plain"), "a file");
}

// Past the 1024 remembered, levels are opened for the entry and let go
// again: at the end no handle of the extraction holds any of them.
TEST_F(EntryDirectories, MoreDirectoriesThanAreRememberedAreMadeAndLetGo) {
  for (int index = 0; index < 1100; ++index) {
    ASSERT_GT(directory_for(L"d" + std::to_wstring(index) + L"\\f.txt"), 0) << index;
  }
  end_entry_directories();
  for (int index = 0; index < 1100; ++index) {
    ASSERT_TRUE(RemoveDirectoryW((scratch_ / (L"root\\d" + std::to_wstring(index))).c_str())) << index;
  }
  begin_entry_directories(root_);
}

}  // namespace
