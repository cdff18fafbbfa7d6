#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/support/test_scale.h"
#include "tests/windows/support/launcher_fixture.h"

namespace {

constexpr DWORD child_code = 37;
constexpr int at_once = 16;
const long in_sequence = scaled(30);
const std::string own_content = "this launcher's own file";

// One packed program for every run: the probe as its program and a file of
// its own beside it, which each child reads from its own directory.
bytes packed_program() {
  return attached_data({{L"probe_child.exe", read_test_program(L"probe_child.exe")},
                        {L"data\\own.txt", own_content}});
}

// The child reports what it sees in `signals`, then waits up to `wait_ms`.
process_options own_file_run(const launcher_run& run, const std::wstring& signals, const std::wstring& wait_ms) {
  return run.options_for({L"own", L"data\\own.txt", signals, wait_ms, std::to_wstring(child_code)});
}

void expect_own_directory(const child_view& view, const launcher_run& run) {
  EXPECT_EQ(view.directory.rfind(run.temp + L"\\onefile_", 0), 0u) << as_message_text(view.directory);
  EXPECT_EQ(view.directory.find(L'\\', run.temp.size() + 1), std::wstring::npos);
  EXPECT_EQ(view.content, own_content);
}

// All 16 children run at the same time: each waits until told to stop, and
// is told only once every one of them has reported.
TEST(Load, SixteenLaunchersAtOnceKeepToTheirOwnDirectories) {
  launcher_run run(packed_program());
  std::vector<std::wstring> signals;
  std::vector<std::unique_ptr<process>> launchers;
  for (int index = 0; index < at_once; ++index) {
    signals.push_back(run.scratch.make_directory(L"signals" + std::to_wstring(index)));
    launchers.push_back(std::make_unique<process>(own_file_run(run, signals.back(), L"120000")));
  }
  std::set<std::wstring> directories;
  for (const std::wstring& signal : signals) {
    ASSERT_TRUE(wait_for_file(signal + L"\\own", 60000));
    const child_view view = read_child_view(signal);
    expect_own_directory(view, run);
    directories.insert(view.directory);
  }
  EXPECT_EQ(directories.size(), static_cast<size_t>(at_once));
  EXPECT_EQ(directory_names(run.temp).size(), static_cast<size_t>(at_once));

  for (const std::wstring& signal : signals) {
    write_file(signal + L"\\stop", "");
  }
  for (const std::unique_ptr<process>& launcher : launchers) {
    const process_result result = launcher->wait();
    EXPECT_EQ(result.exit_code, child_code) << result.error;
    EXPECT_EQ(result.error, "");
  }
  EXPECT_EQ(list_directory(run.temp), L"");
}

TEST(LoadAtScale, LaunchesInSequenceEachUnpackAndRemoveTheirOwnDirectory) {
  launcher_run run(packed_program());
  const std::wstring signals = run.scratch.make_directory(L"signals");
  std::set<std::wstring> directories;
  for (int index = 0; index < in_sequence; ++index) {
    const process_options options = own_file_run(run, signals, L"0");
    process_result result = run_process(options);
    if (is_wine_start_failure(result)) {
      // A start that fails leaves its files, as it must; they go before the
      // run is made again.
      remove_directory_tree(run.target_directory());
      result = run_process(options);
    }
    ASSERT_EQ(result.exit_code, child_code) << "run " << index << ": " << result.error;
    const child_view view = read_child_view(signals);
    expect_own_directory(view, run);
    directories.insert(view.directory);
    ASSERT_EQ(list_directory(run.temp), L"") << "run " << index;
    for (const wchar_t* name : {L"\\own", L"\\started", L"\\finished"}) {
      DeleteFileW((signals + name).c_str());
    }
  }
  EXPECT_EQ(directories.size(), static_cast<size_t>(in_sequence));
}

}  // namespace
