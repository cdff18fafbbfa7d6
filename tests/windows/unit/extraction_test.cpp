#include <gtest/gtest.h>

#include <string>

#include "attached/extract.h"
#include "attached/reader.h"
#include "launcher/run_state.h"
#include "tests/windows/support/attached_data.h"
#include "tests/windows/support/long_paths.h"
#include "tests/windows/support/scratch_directory.h"
#include "tests/windows/support/launcher_contract.h"

namespace {

constexpr size_t longest_path = 4095;

// The target directory is the one thing of the run that extraction is
// given: here it can be anything, where a run names it from the temp folder.
class ExtractAttachedFiles : public testing::Test {
 protected:
  void open(const std::vector<fixture_entry>& entries) {
    resource_ = attached_data(entries);
    open_attached_data_at(resource_.data(), resource_.size());
  }
  void TearDown() override { close_attached_data(); }

  scratch_directory scratch_;
  bytes resource_;
};

void extract_into(const std::wstring& directory) {
  extract_attached_files(directory.c_str());
}

TEST_F(ExtractAttachedFiles, DirectoryStandingAtTheTargetPathIsNeitherUsedNorTouched) {
  const std::wstring target = scratch_.make_directory(L"onefile_1_2");
  write_file(target + L"\\program.exe", "planted");
  open({{L"program.exe", "unpacked"}, {L"other.dll", "unpacked"}});
  EXPECT_EXIT(extract_into(target), testing::ExitedWithCode(launcher_failed),
              "Error, failed to open '.*onefile_1_2.program\\.exe' for writing\\.");
  EXPECT_EQ(list_directory(target), L"program.exe");
  EXPECT_EQ(read_file(target + L"\\program.exe"), "planted");
}

TEST_F(ExtractAttachedFiles, FileStandingAtTheTargetPathIsNeitherUsedNorTouched) {
  const std::wstring target = scratch_ / L"onefile_1_2";
  write_file(target, "a file");
  open({{L"program.exe", "unpacked"}});
  EXPECT_EXIT(extract_into(target), testing::ExitedWithCode(launcher_failed), open_failure);
  EXPECT_EQ(read_file(target), "a file");
}

TEST_F(ExtractAttachedFiles, RecordsTheFirstEntrysPathAsTheProgram) {
  const std::wstring target = scratch_ / L"onefile_1_2";
  open({{L"bin\\tool.exe", "first"}, {L"tool.exe", "second"}});
  extract_into(target);
  EXPECT_EQ(std::wstring(child_executable_path), target + L"\\bin\\tool.exe");
  EXPECT_NE(target_directory_handle, nullptr);
}

std::wstring name_of_1023_units() {
  return std::wstring(255, L'a') + L"\\" + std::wstring(255, L'b') + L"\\" + std::wstring(255, L'c') + L"\\" +
         std::wstring(255, L'd');
}

// Wine cannot create a path this long (its Unix form passes Linux's
// limit): the report of the failed open, with the whole path, shows that the
// path was accepted and handed to the system. Windows would create the file.
TEST_F(ExtractAttachedFiles, TargetPathOf4095UnitsIsUsed) {
  const std::wstring name = name_of_1023_units();
  const std::wstring target = make_directory_of_length(scratch_.path(), longest_path - 1 - name.size() - 9) +
                              L"\\onefile_";
  open({{name, "at the limit"}});
  ASSERT_EQ((target + L"\\" + name).size(), longest_path);
  EXPECT_EXIT(extract_into(target), testing::ExitedWithCode(launcher_failed),
              "^Error, failed to open 'Z:.*onefile_.aaaa*.bbbb*.cccc*.dddd*' for writing\\.");
}

TEST_F(ExtractAttachedFiles, TargetPathOf4096UnitsEndsTheRunBeforeItsFileIsMade) {
  const std::wstring name = name_of_1023_units();
  const std::wstring target = make_directory_of_length(scratch_.path(), longest_path - name.size() - 9) +
                              L"\\onefile_";
  open({{name, "one too long"}});
  EXPECT_EXIT(extract_into(target), testing::ExitedWithCode(launcher_failed), "^$");
  EXPECT_FALSE(directory_exists(target));
}

}  // namespace
