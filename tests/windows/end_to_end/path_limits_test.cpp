#include <gtest/gtest.h>

#include <string>

#include "tests/windows/support/long_paths.h"
#include "tests/windows/support/launcher_fixture.h"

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

}  // namespace
