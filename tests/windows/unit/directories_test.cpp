#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "paths/directories.h"
#include "tests/windows/support/scratch_directory.h"

namespace {

std::vector<std::wstring> remembered() {
  std::vector<std::wstring> paths;
  for (int index = 0; index < created_directory_count(); ++index) {
    paths.emplace_back(created_directory(index));
  }
  return paths;
}

std::wstring profile_folder() {
  wchar_t folder[MAX_PATH];
  SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr, SHGFP_TYPE_CURRENT, folder);
  std::wstring text = folder;
  while (!text.empty() && text.back() == L'\\') {
    text.pop_back();
  }
  return text;
}

// Each test runs in a process of its own, so the list starts empty.
TEST(Directories, FirstCallSeedsTheListWithTheProfileFolder) {
  EXPECT_TRUE(ensure_directory(L"C:"));
  EXPECT_EQ(remembered(), std::vector<std::wstring>{profile_folder()});
}

// The climb leaves its trace in the list: the parent and the levels above
// fail until the highest missing one is made, then the others are made from
// the top down.
TEST(Directories, MakesMissingLevelsFromTheHighestDown) {
  const scratch_directory scratch;
  const std::wstring top = scratch.path();
  EXPECT_TRUE(ensure_parent_directories((top + L"\\p1\\p2\\p3\\file.txt").c_str()));
  EXPECT_TRUE(directory_exists(top + L"\\p1\\p2\\p3"));
  const std::vector<std::wstring> expected = {profile_folder(), top + L"\\p1", top + L"\\p1\\p2",
                                              top + L"\\p1\\p2\\p3"};
  EXPECT_EQ(remembered(), expected);

  EXPECT_TRUE(ensure_parent_directories((top + L"\\p1\\p2\\p3\\other.txt").c_str()));
  EXPECT_EQ(remembered(), expected);
}

TEST(Directories, LevelsAboveAreMadeWhenTheParentIsNotThere) {
  const scratch_directory scratch;
  EXPECT_TRUE(ensure_parent_directories((scratch / L"lib\\pkg\\m.dll").c_str()));
  EXPECT_TRUE(directory_exists(scratch / L"lib\\pkg"));
  EXPECT_FALSE(file_exists(scratch / L"lib\\pkg\\m.dll"));
}

TEST(Directories, PathEndingInABackslashHasItsTextBeforeAsParent) {
  const scratch_directory scratch;
  EXPECT_TRUE(ensure_parent_directories((scratch / L"a\\b\\").c_str()));
  EXPECT_TRUE(directory_exists(scratch / L"a\\b"));
}

TEST(Directories, PathWithoutBackslashAfterItsFirstUnitNeedsNothing) {
  for (const wchar_t* path : {L"f.txt", L"\\f.txt", L"x"}) {
    EXPECT_TRUE(ensure_parent_directories(path));
  }
  EXPECT_EQ(created_directory_count(), 0);
}

TEST(Directories, DriveDesignatorIsNeitherMadeNorRemembered) {
  EXPECT_TRUE(ensure_parent_directories(L"C:\\f.txt"));
  EXPECT_EQ(remembered(), std::vector<std::wstring>{profile_folder()});
}

TEST(Directories, OtherLetterCaseIsADirectoryOfItsOwnInTheList) {
  const scratch_directory scratch;
  EXPECT_TRUE(ensure_directory((scratch / L"Dir").c_str()));
  EXPECT_TRUE(ensure_directory((scratch / L"DIR").c_str()));
  EXPECT_EQ(created_directory_count(), 3);
}

TEST(Directories, FileInTheWayCountsAsExisting) {
  const scratch_directory scratch;
  write_file(scratch / L"f", "x");
  EXPECT_TRUE(ensure_directory((scratch / L"f").c_str()));
  EXPECT_EQ(remembered().back(), scratch / L"f");
}

TEST(Directories, DirectoryThatCannotBeMadeIsNotRemembered) {
  const scratch_directory scratch;
  EXPECT_FALSE(ensure_directory((scratch / L"missing\\child").c_str()));
  EXPECT_FALSE(ensure_directory((scratch / L"bad|name").c_str()));
  EXPECT_EQ(created_directory_count(), 1);
}

TEST(Directories, The1025thDirectoryIsMadeButNotRemembered) {
  const scratch_directory scratch;
  for (int index = 0; created_directory_count() < 1024; ++index) {
    ASSERT_TRUE(ensure_directory((scratch / (L"d" + std::to_wstring(index))).c_str()));
  }
  EXPECT_TRUE(ensure_directory((scratch / L"last").c_str()));
  EXPECT_TRUE(directory_exists(scratch / L"last"));
  EXPECT_EQ(created_directory_count(), 1024);
}

TEST(PrivateDirectory, IsMadeRememberedAndHeld) {
  const scratch_directory scratch;
  const HANDLE held = create_private_directory((scratch / L"above\\target").c_str());
  ASSERT_NE(held, nullptr);
  EXPECT_TRUE(directory_exists(scratch / L"above\\target"));
  EXPECT_EQ(remembered().back(), scratch / L"above\\target");
  // No one may rename or delete it while it is held, nor the files in it.
  write_file(scratch / L"above\\target\\inside.txt", "inside");
  EXPECT_FALSE(MoveFileExW((scratch / L"above\\target").c_str(), (scratch / L"moved").c_str(), 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_FALSE(RemoveDirectoryW((scratch / L"above\\target").c_str()));
  EXPECT_TRUE(file_exists(scratch / L"above\\target\\inside.txt"));
  CloseHandle(held);
  EXPECT_TRUE(MoveFileExW((scratch / L"above\\target").c_str(), (scratch / L"moved").c_str(), 0));
}

TEST(PrivateDirectory, AnythingAlreadyThereIsRefusedAndLeftAsItWas) {
  const scratch_directory scratch;
  scratch.make_directory(L"dir");
  write_file(scratch / L"dir\\planted.dll", "planted");
  write_file(scratch / L"file", "a file");
  EXPECT_EQ(create_private_directory((scratch / L"dir").c_str()), nullptr);
  EXPECT_EQ(create_private_directory((scratch / L"file").c_str()), nullptr);
  EXPECT_EQ(list_directory(scratch / L"dir"), L"planted.dll");
  EXPECT_EQ(read_file(scratch / L"dir\\planted.dll"), "planted");
  EXPECT_EQ(read_file(scratch / L"file"), "a file");
  // The directory above was found and remembered; neither target was.
  const std::vector<std::wstring> expected = {profile_folder(), scratch.path()};
  EXPECT_EQ(remembered(), expected);
}

}  // namespace
