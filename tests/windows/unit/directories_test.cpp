#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "handles/open.h"
#include "base/report.h"
#include "paths/base_folders.h"
#include "paths/directories.h"
#include "paths/entry_directories.h"
#include "tests/windows/support/launcher_contract.h"
#include "tests/windows/support/links.h"
#include "tests/windows/support/platform.h"
#include "tests/windows/support/scratch_directory.h"

namespace {

TEST(BaseFolder, MakesTheMissingLevelsBelowTheDeepestThatExists) {
  const scratch_directory scratch;
  made_levels made;
  const HANDLE folder = open_base_folder((scratch / L"t1\\t2\\t3").c_str(), true, &made);
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(made.count, 3u);
  CloseHandle(folder);
  EXPECT_TRUE(directory_exists(scratch / L"t1\\t2\\t3"));

  made_levels none;
  const HANDLE again = open_base_folder((scratch / L"t1\\t2\\t3").c_str(), true, &none);
  EXPECT_NE(again, nullptr);
  EXPECT_EQ(none.count, 0u);
  CloseHandle(again);
  // What a run put in a made level keeps it, and the levels above it.
  write_file(scratch / L"t1\\t2\\kept.txt", "kept");
  remove_made_levels(made);
  EXPECT_FALSE(directory_exists(scratch / L"t1\\t2\\t3"));
  EXPECT_TRUE(file_exists(scratch / L"t1\\t2\\kept.txt"));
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
  make_link(real, scratch / L"temp");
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
    begin_entry_directories(directories_, root_);
  }
  void TearDown() override {
    end_entry_directories(directories_);
    CloseHandle(root_);
    CloseHandle(base_);
  }
  // The directory for `name`, as extraction asks for it; where the file's
  // own name starts, or -1 when it is refused.
  int directory_for(const std::wstring& name) {
    size_t leaf = 0;
    bool temporary = false;
    const HANDLE directory = entry_directory(directories_, name.c_str(), leaf, temporary);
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
  entry_directories directories_;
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
  make_link(outside, scratch_ / L"root\\linked");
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
  end_entry_directories(directories_);
  for (int index = 0; index < 1100; ++index) {
    ASSERT_TRUE(RemoveDirectoryW((scratch_ / (L"root\\d" + std::to_wstring(index))).c_str())) << index;
  }
  begin_entry_directories(directories_, root_);
}

}  // namespace

namespace {

// Wine keeps descriptors on every volume, so the choice is shown with
// checks that stand in for a volume that keeps none (FAT, exFAT, a share).
bool keeps_none(HANDLE) {
  return false;
}

bool keeps_all(HANDLE) {
  return true;
}

std::wstring final_path(HANDLE folder) {
  wchar_t path[4096];
  const DWORD length = GetFinalPathNameByHandleW(folder, path, 4096, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  return std::wstring(path, length).substr(4);  // without "\\?\"
}

// The volume bounds only an elevated run: elsewhere a descriptor dropped
// protects nothing that the user could not change anyway.
TEST(TempBase, AnElevatedRunOnAVolumeThatKeepsNoDescriptorsTakesTheSystemsTempFolder) {
  const scratch_directory scratch;
  const std::wstring temp = scratch / L"temp";
  struct choice_case {
    const char* name;
    bool elevated;
    volume_check check;
    std::wstring chosen;
  };
  const choice_case cases[] = {
      {"not elevated", false, keeps_none, temp},
      {"elevated, descriptors kept", true, keeps_all, temp},
  };
  for (const choice_case& test : cases) {
    SCOPED_TRACE(test.name);
    temp_base chosen;
    open_temp_base(temp.c_str(), test.elevated, test.check, chosen);
    ASSERT_NE(chosen.folder, nullptr);
    EXPECT_EQ(std::wstring(chosen.path), test.chosen);
    EXPECT_EQ(final_path(chosen.folder), test.chosen);
    CloseHandle(chosen.folder);
  }
  const auto only_the_systems = [](HANDLE folder) {
    return _wcsicmp(final_path(folder).c_str(), system_temp_folder().c_str()) == 0;
  };
  temp_base chosen;
  open_temp_base(temp.c_str(), true, only_the_systems, chosen);
  ASSERT_NE(chosen.folder, nullptr);
  EXPECT_EQ(std::wstring(chosen.path), system_temp_folder());
  CloseHandle(chosen.folder);

  open_temp_base(temp.c_str(), true, keeps_none, chosen);
  EXPECT_EQ(chosen.folder, nullptr);
  EXPECT_EQ(std::wstring(chosen.path), system_temp_folder());
  EXPECT_EXIT(fail_folder_unfit(chosen.path, chosen.refusal), testing::ExitedWithCode(launcher_failed),
              "^Error, couldn't make a private directory in '.:.windows.Temp': its volume keeps no security "
              "descriptors\\.\n$");
  // Without a base fit for it, no cache is used at all.
  EXPECT_EQ(open_cache_base((scratch / L"local").c_str(), true, keeps_none), nullptr);
  const HANDLE cache_base = open_cache_base((scratch / L"local").c_str(), false, keeps_none);
  EXPECT_NE(cache_base, nullptr);
  CloseHandle(cache_base);
}

}  // namespace
