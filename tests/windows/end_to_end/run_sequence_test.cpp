#include <gtest/gtest.h>

#include "tests/windows/support/launcher_fixture.h"

namespace {

TEST(RunSequence, UnpacksRunsTheChildAndRemovesTheTargetDirectory) {
  launcher_run run(attached_data({{L"probe_child.exe", read_test_program(L"probe_child.exe")}}));
  const process_result result = run.run({L"exit", L"3"});
  EXPECT_EQ(result.exit_code, 3u);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(run.target_directory(), L"");
}

}  // namespace
