#include <gtest/gtest.h>

#include <string>

#include "attached/extract.h"
#include "attached/reader.h"
#include "handles/open.h"
#include "base/shared_state.h"
#include "tests/windows/support/attached_data.h"
#include "tests/windows/support/long_paths.h"
#include "tests/windows/support/scratch_directory.h"
#include "tests/windows/support/launcher_contract.h"

namespace {

constexpr size_t longest_path = 4095;

// What an extraction works with, as a run gives it: the tests open and
// close the reader in turn, and each extraction runs in a death test's
// process of its own.
attached_reader reader;
shared_state shared;
extraction work;

// The target directory is the one thing of the run that extraction is
// given: here it can be anything, where a run names it from the temp folder.
class ExtractAttachedFiles : public testing::Test {
 protected:
  void open(const std::vector<fixture_entry>& entries) {
    resource_ = attached_data(entries);
    open_attached_data_at(reader, resource_.data(), resource_.size());
  }
  void TearDown() override { close_attached_data(reader); }

  scratch_directory scratch_;
  bytes resource_;
};

// The run's plan for a per-run directory at `directory`; the first entry's
// name in `program`.
void extract_into(const std::wstring& directory, program_name& program) {
  static wchar_t path[path_capacity];
  wcscpy(path, directory.c_str());
  extract_attached_files(shared, reader, work, {{nullptr, path, 0}, false, {nullptr, nullptr}, nullptr}, program);
}

void extract_into(const std::wstring& directory) {
  program_name program;
  extract_into(directory, program);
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

TEST_F(ExtractAttachedFiles, GivesTheFirstEntrysNameAsTheProgram) {
  const std::wstring target = scratch_ / L"onefile_1_2";
  open({{L"bin\\tool.exe", "first"}, {L"tool.exe", "second"}});
  program_name program;
  extract_into(target, program);
  EXPECT_EQ(std::wstring(program), L"bin\\tool.exe");
  EXPECT_NE(shared.target_directory, nullptr);
  EXPECT_EQ(read_file(target + L"\\bin\\tool.exe"), "first");
}

std::wstring name_of_1023_units() {
  return std::wstring(255, L'a') + L"\\" + std::wstring(255, L'b') + L"\\" + std::wstring(255, L'c') + L"\\" +
         std::wstring(255, L'd');
}

// Every level is made relative to the one above, so not even Wine's limit
// on the whole Unix path (about 4,060 units) stands in the way: the file at
// the end of a path of 4095 units is written, and read back the same way.
TEST_F(ExtractAttachedFiles, TargetPathOf4095UnitsIsWritten) {
  const std::wstring name = name_of_1023_units();
  const std::wstring target = make_directory_of_length(scratch_.path(), longest_path - 1 - name.size() - 9) +
                              L"\\onefile_";
  open({{name, "at the limit"}});
  ASSERT_EQ((target + L"\\" + name).size(), longest_path);
  extract_into(target);
  HANDLE file = nullptr;
  ASSERT_TRUE(NT_SUCCESS(open_relative(shared.target_directory, name.c_str(),
                                       {GENERIC_READ, share_all, FILE_OPEN, FILE_NON_DIRECTORY_FILE}, file)));
  char content[32] = {};
  DWORD read = 0;
  EXPECT_TRUE(ReadFile(file, content, sizeof content, &read, nullptr));
  CloseHandle(file);
  EXPECT_EQ(std::string(content, read), "at the limit");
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
