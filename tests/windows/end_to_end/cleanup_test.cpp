#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "tests/support/test_scale.h"
#include "tests/windows/support/launcher_fixture.h"
#include "tests/windows/support/links.h"
#include "tests/windows/support/system_events.h"

namespace {

using clock_type = std::chrono::steady_clock;

constexpr DWORD five_events[] = {CTRL_C_EVENT, CTRL_BREAK_EVENT, CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT,
                                 CTRL_SHUTDOWN_EVENT};

fixture_entry probe() {
  return {L"probe_child.exe", read_test_program(L"probe_child.exe")};
}

double seconds_since(clock_type::time_point start) {
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

// A launcher whose child announces itself in `signals` and then waits.
struct running_launcher {
  launcher_run run{attached_data({probe()})};
  std::wstring signals = run.scratch.make_directory(L"signals");
  std::unique_ptr<process> launcher;
  HANDLE child = nullptr;

  // True once the child runs; false, with the reason in `failure`, when
  // the launcher ended before. `wine_start_failure` tells that Wine failed
  // to start the child, which happens under Wine alone, rarely.
  bool start(const std::wstring& milliseconds, const std::wstring& code) {
    launcher = std::make_unique<process>(run.options_for({L"wait", signals, milliseconds, code}));
    if (!wait_for_file(signals + L"\\started")) {
      if (!launcher->wait_for(0)) {
        failure = "the child never started";
        return false;
      }
      const process_result result = launcher->wait();
      wine_start_failure = is_wine_start_failure(result);
      failure = "the launcher ended with " + std::to_string(result.exit_code) + " before its child started: " +
                result.error;
      return false;
    }
    const DWORD child_id = std::stoul(read_file_when_free(signals + L"\\started"));
    child = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, child_id);
    failure = child == nullptr ? "the child cannot be opened" : "";
    return child != nullptr;
  }
  std::string failure;
  bool wine_start_failure = false;
  ~running_launcher() {
    if (child != nullptr) {
      CloseHandle(child);
    }
  }
  DWORD child_exit_code() const {
    DWORD code = STILL_ACTIVE;
    WaitForSingleObject(child, 30000);
    GetExitCodeProcess(child, &code);
    return code;
  }
};

TEST(CleanUp, NormalEndRemovesEverythingTheChildLeft) {
  launcher_run run(attached_data({probe(), {L"lib\\data.bin", "data"}}));
  const process_result result = run.run({L"litter"});
  EXPECT_EQ(result.exit_code, 0u);
  EXPECT_EQ(list_directory(run.temp), L"");
}

// Only the handler can end these runs: the child waits for a minute and the
// launcher's main thread waits for the child. Each event gives the child
// its 5 seconds, stops it and removes the tree; the five run side by side.
TEST(CleanUp, EachEventStopsAChildThatDoesNotEndAndRemovesTheTree) {
  std::vector<std::unique_ptr<running_launcher>> runs;
  for (size_t index = 0; index < std::size(five_events); ++index) {
    runs.push_back(std::make_unique<running_launcher>());
    ASSERT_TRUE(runs.back()->start(L"60000", L"7")) << runs.back()->failure;
  }
  const clock_type::time_point sent = clock_type::now();
  for (size_t index = 0; index < runs.size(); ++index) {
    ASSERT_TRUE(send_console_event(runs[index]->launcher->handle(), five_events[index]));
  }
  for (size_t index = 0; index < runs.size(); ++index) {
    running_launcher& run = *runs[index];
    ASSERT_TRUE(run.launcher->wait_for(30000)) << "event " << five_events[index];
    EXPECT_GE(seconds_since(sent), 4.5);
    EXPECT_EQ(run.child_exit_code(), 0u) << "terminated with 0";
    EXPECT_FALSE(file_exists(run.signals + L"\\finished"));
    EXPECT_EQ(list_directory(run.run.temp), L"") << "event " << five_events[index];
  }
  EXPECT_LT(seconds_since(sent), 20.0);
}

TEST(CleanUp, ChildEndingWithinTheGraceIsNotStopped) {
  running_launcher run;
  ASSERT_TRUE(run.start(L"60000", L"7")) << run.failure;
  ASSERT_TRUE(send_console_event(run.launcher->handle(), CTRL_C_EVENT));
  Sleep(500);
  write_file(run.signals + L"\\stop", "");
  ASSERT_TRUE(run.launcher->wait_for(30000));
  EXPECT_EQ(run.child_exit_code(), 7u);
  EXPECT_TRUE(file_exists(run.signals + L"\\finished"));
  EXPECT_EQ(list_directory(run.run.temp), L"");
}

TEST(CleanUp, TwoEventsInQuickSuccessionEachCleanUp) {
  running_launcher run;
  ASSERT_TRUE(run.start(L"1500", L"9")) << run.failure;
  ASSERT_TRUE(send_console_event(run.launcher->handle(), CTRL_C_EVENT));
  ASSERT_TRUE(send_console_event(run.launcher->handle(), CTRL_BREAK_EVENT));
  ASSERT_TRUE(run.launcher->wait_for(30000));
  EXPECT_EQ(run.child_exit_code(), 9u);
  EXPECT_EQ(list_directory(run.run.temp), L"");
}

// A file held open by a process the child left behind (the child program
// itself, running from the tree, is locked too): the clean-up makes its 21
// attempts, about 2 seconds, gives up without a word, and the launcher
// still ends with the child's status.
TEST(CleanUp, LockedFileMakesTheCleanUpGiveUpQuietly) {
  launcher_run run(attached_data({probe(), {L"locked.dll", "held"}}));
  const std::wstring signals = run.scratch.make_directory(L"signals");
  const clock_type::time_point start = clock_type::now();
  process launcher(run.options_for({L"spawn-holder", signals, L"locked.dll", L"5000", L"3"}));
  ASSERT_TRUE(launcher.wait_for(60000));
  const double elapsed = seconds_since(start);
  const process_result result = launcher.wait();
  EXPECT_EQ(result.exit_code, 3u);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(read_file(signals + L"\\holding"), "held");
  EXPECT_GE(elapsed, 1.9) << "20 pauses of 100 ms";
  EXPECT_LT(elapsed, 15.0);
  EXPECT_EQ(list_directory(run.target_directory()), L"locked.dll probe_child.exe");
}

TEST(CleanUp, LinkInsideTheTreePointingOutsideIsNeverFollowed) {
  running_launcher run;
  ASSERT_TRUE(run.start(L"60000", L"0")) << run.failure;
  const std::wstring outside = run.run.scratch.make_directory(L"outside");
  write_file(outside + L"\\keep.txt", "keep");
  const std::wstring target = run.run.target_directory();
  make_link(outside, target + L"\\link");
  write_file(run.signals + L"\\stop", "");
  ASSERT_TRUE(run.launcher->wait_for(30000));
  EXPECT_EQ(list_directory(outside), L"keep.txt");
  EXPECT_EQ(read_file(outside + L"\\keep.txt"), "keep");
  EXPECT_EQ(list_directory(target), L"link") << "Wine's calls cannot remove a Linux link by itself";
}

// Events at random moments of the child's run and of the launcher's own
// clean-up: the launcher never crashes and never leaves the tree.
TEST(CleanUpAtScale, EventsAtRandomMomentsLeaveNothingBehind) {
  std::mt19937 random(1216);
  int wine_start_failures = 0;
  for (int round = 0; round < scaled(10); ++round) {
    running_launcher run;
    if (!run.start(std::to_wstring(random() % 300), L"4")) {
      ASSERT_TRUE(run.wine_start_failure && ++wine_start_failures < 3) << "round " << round << ": " << run.failure;
      --round;  // the round again, with a launcher of its own
      continue;
    }
    Sleep(random() % 400);
    send_console_event(run.launcher->handle(), five_events[random() % std::size(five_events)]);
    ASSERT_TRUE(run.launcher->wait_for(30000)) << "round " << round;
    DWORD code = 0;
    GetExitCodeProcess(run.launcher->handle(), &code);
    EXPECT_TRUE(code == 0 || code == 4 || code == STATUS_CONTROL_C_EXIT) << "round " << round << ": " << code;
    EXPECT_EQ(list_directory(run.run.temp), L"") << "round " << round;
  }
}

}  // namespace
