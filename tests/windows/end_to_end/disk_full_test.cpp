#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "tests/windows/support/launcher_fixture.h"

namespace {

constexpr ULONGLONG drive_size = 2 * 1024 * 1024;
constexpr size_t chunk = 32768;

// Drive T: is a file system of 2 MiB that the test session mounts as root.
bool small_drive_present() {
  ULARGE_INTEGER free = {};
  ULARGE_INTEGER total = {};
  return GetDiskFreeSpaceExW(L"T:\\", &free, &total, nullptr) && total.QuadPart == drive_size;
}

class DiskFull : public testing::Test {
 protected:
  void SetUp() override {
    if (!small_drive_present()) {
      GTEST_SKIP() << "no small drive T: (the run mounts one when it is root)";
    }
    temp_ = L"T:\\temp" + std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryW(temp_.c_str(), nullptr));
  }
  // The drive is shared by the tests: each leaves it empty.
  void TearDown() override { remove_directory_tree(temp_); }

  // The free space left once the first entry's file took its page.
  static size_t space_after_first_file() {
    ULARGE_INTEGER free = {};
    GetDiskFreeSpaceExW(L"T:\\", &free, nullptr, nullptr);
    EXPECT_GT(free.QuadPart, 4096u);
    return static_cast<size_t>(free.QuadPart) - 4096;
  }

  process_result run(const std::vector<fixture_entry>& entries) {
    launcher_run launcher(attached_data(entries));
    launcher.options.environment = {{L"TEMP", temp_}, {L"TMP", temp_}};
    const process_result result = launcher.run();
    target_ = temp_ + L"\\" + list_directory(temp_);
    return result;
  }

  std::wstring temp_;
  std::wstring target_;
};

TEST_F(DiskFull, FailedWriteIsReportedWithTheSystemsCodeAndTheFilesStay) {
  const process_result result = run({{L"data.bin", "x"}, {L"big.bin", std::string(3 * 1024 * 1024, 'b')}});
  EXPECT_EQ(result.exit_code, launcher_failed);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.error, unpack_failure + std::string("112] ") +
                              system_text_as_written(ERROR_DISK_FULL) + ")\r\n");
  EXPECT_EQ(read_file(target_ + L"\\data.bin"), "x");
  EXPECT_TRUE(file_exists(target_ + L"\\big.bin"));
}

// The last chunk of a file crosses the end of the disk: the system writes
// part of it and says it succeeded. Taken for the whole chunk, the file
// would be left short and the child started with it.
TEST_F(DiskFull, ShortWriteOfTheLastChunkIsNotTakenForSuccess) {
  const size_t space = space_after_first_file();
  const size_t size = space / chunk * chunk + chunk - 100;  // its last chunk crosses the end
  ASSERT_GT(size, space);
  const process_result result = run({{L"data.bin", "x"}, {L"big.bin", std::string(size, 'b')}, {L"empty", ""}});
  EXPECT_EQ(result.exit_code, launcher_failed);
  EXPECT_EQ(result.error.rfind(unpack_failure + std::string("112] "), 0), 0u) << result.error;
  EXPECT_FALSE(file_exists(target_ + L"\\empty"));
}

}  // namespace
