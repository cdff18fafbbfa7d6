#include <gtest/gtest.h>

#include <string>

#include "tests/windows/support/long_paths.h"
#include "tests/windows/support/launcher_fixture.h"
#include "tests/windows/support/platform.h"

namespace {

// The temp folder can have at most MAX_PATH units (GetTempPathW gives no
// more) and a name 1023: the longest target path a run can meet.
TEST(PathLimits, LongestTargetPathIsUnpacked) {
  const std::wstring name = std::wstring(255, L'a') + L"\\" + std::wstring(255, L'b') + L"\\" +
                            std::wstring(255, L'c') + L"\\" + std::wstring(255, L'd');
  launcher_run run(attached_data({{L"data.bin", "no program"}, {name, "far down"}}));
  const std::wstring temp = make_directory_of_length(run.temp, 255);
  run.options.environment = {{L"TEMP", temp}, {L"TMP", temp}};
  run.run();
  const std::wstring target = temp + L"\\" + list_directory(temp) + L"\\" + name;
  EXPECT_GT(target.size(), 1300u);
  EXPECT_EQ(read_file(target), "far down");
}

// The program itself at that length. Windows starts it from there (given
// the verbatim form of its path); Wine starts no program from a path of
// MAX_PATH units or more, and without the verbatim form it faulted inside
// CreateProcessW. On Windows the child runs and the tree goes; under Wine
// the launcher reports the failed start and leaves the tree, as for any
// failed start.
TEST(PathLimits, ProgramAtTheLongestTargetPathRunsOrIsReportedButNeverCrashes) {
  const std::wstring name = std::wstring(200, L'a') + L"\\" + std::wstring(200, L'b') + L"\\" +
                            std::wstring(200, L'c') + L"\\" + std::wstring(200, L'd') + L"\\" +
                            std::wstring(215, L'e') + L".exe";
  ASSERT_EQ(name.size(), 1023u);
  launcher_run run(attached_data({{name, read_test_program(L"probe_child.exe")}}));
  const std::wstring temp = make_directory_of_length(run.temp, 255);
  run.options.environment = {{L"TEMP", temp}, {L"TMP", temp}};
  const process_result result = run.run({L"exit", L"7"});
  EXPECT_EQ(result.output, "");
  if (!runs_under_wine()) {
    EXPECT_EQ(result.exit_code, 7u) << result.error;
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(list_directory(temp), L"");
  } else {
    EXPECT_EQ(result.exit_code, 2u);
    EXPECT_EQ(result.error.rfind(launch_failure, 0), 0u) << result.error;
    EXPECT_TRUE(file_exists(temp + L"\\" + list_directory(temp) + L"\\" + name));
  }
}

}  // namespace
