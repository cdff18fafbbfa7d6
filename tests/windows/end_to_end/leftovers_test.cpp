#include <gtest/gtest.h>

#include <windows.h>

#include <random>
#include <string>
#include <vector>

#include "tests/support/test_scale.h"
#include "tests/windows/support/launcher_fixture.h"
#include "tests/windows/support/links.h"
#include "tests/windows/support/linux_commands.h"
#include "tests/windows/support/platform.h"
#include "tests/windows/support/system_events.h"

// What a run leaves behind when it does not end as it should: a launcher
// killed by its parent, a child that leaves a helper running.
namespace {

fixture_entry probe() {
  return {L"probe_child.exe", read_test_program(L"probe_child.exe")};
}

HANDLE open_process_of(const std::wstring& id_file) {
  return OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE,
                     std::stoul(read_file_when_free(id_file)));
}

// A parent that ends the packed program (a service manager's time-out, a CI
// runner, taskkill) ends its program too: the child does not run on as an
// orphan nobody can clean up after.
TEST(KilledLauncher, TakesItsChildWithItWithinASecond) {
  launcher_run run(attached_data({probe()}));
  const std::wstring signals = run.scratch.make_directory(L"signals");
  process launcher(run.options_for({L"wait", signals, L"60000", L"0"}));
  ASSERT_TRUE(wait_for_file(signals + L"\\started"));
  const HANDLE child = open_process_of(signals + L"\\started");
  ASSERT_NE(child, nullptr);
  ASSERT_TRUE(TerminateProcess(launcher.handle(), 1));
  ASSERT_TRUE(launcher.wait_for(5000));
  // Before the launcher's pipes are read to their end: an orphan would
  // hold them open.
  EXPECT_EQ(WaitForSingleObject(child, 1000), static_cast<DWORD>(WAIT_OBJECT_0)) << "the child runs on";
  TerminateProcess(child, 0);
  CloseHandle(child);
  launcher.wait();
}

// What the child starts on purpose is not tied to the launcher: a helper
// that holds a file of the tree outlives the launcher killed during its
// clean-up's retries.
TEST(KilledLauncher, LeavesWhatTheChildStartedOnPurposeRunning) {
  launcher_run run(attached_data({probe(), {L"locked.dll", "held"}}));
  const std::wstring signals = run.scratch.make_directory(L"signals");
  process launcher(run.options_for({L"spawn-holder", signals, L"locked.dll", L"4000", L"3"}));
  ASSERT_TRUE(wait_for_file(signals + L"\\holding"));
  const HANDLE holder = open_process_of(signals + L"\\holder");
  ASSERT_NE(holder, nullptr);
  Sleep(300);  // the child has ended; the clean-up retries while the file is held
  ASSERT_TRUE(TerminateProcess(launcher.handle(), 1));
  ASSERT_TRUE(launcher.wait_for(5000));
  EXPECT_EQ(WaitForSingleObject(holder, 500), static_cast<DWORD>(WAIT_TIMEOUT)) << "the helper was ended with it";
  launcher.wait();
  EXPECT_EQ(WaitForSingleObject(holder, 10000), static_cast<DWORD>(WAIT_OBJECT_0));
  CloseHandle(holder);
}

// The tree a killed run left in the temp folder goes with the next run of
// any packed program there: its launcher is gone, and the tree is a run's
// own (its name, its descriptor, nothing in it a link).
TEST(Leftovers, AKilledRunsTreeGoesWithTheNextRunOfAnyPackedProgram) {
  launcher_run killed(attached_data({probe(), {L"data\\a.bin", std::string(5000, 'a')}}));
  const std::wstring signals = killed.scratch.make_directory(L"signals");
  process launcher(killed.options_for({L"wait", signals, L"60000", L"0"}));
  ASSERT_TRUE(wait_for_file(signals + L"\\started"));
  ASSERT_TRUE(TerminateProcess(launcher.handle(), 1));
  launcher.wait();
  const std::wstring left = killed.target_directory();
  ASSERT_NE(left, L"") << "the killed run left its tree";

  launcher_run other(attached_data({probe()}));
  process_options options = other.options_for({L"exit", L"4"});
  options.environment = killed.options.environment;  // the same temp folder
  const process_result result = run_process(options);
  EXPECT_EQ(result.exit_code, 4u) << result.error;
  EXPECT_EQ(list_directory(killed.temp), L"") << "the killed run's tree is gone";
}

// What is never touched: the tree of a run that still runs, a tree made by
// someone else under a run's name (not the private descriptor), and a dead
// run's tree with a link put inside, whatever the link leads to.
TEST(Leftovers, ALiveRunsTreeAndTreesNotARunsOwnAreLeftAlone) {
  launcher_run live(attached_data({probe(), {L"data\\a.bin", "live"}}));
  const std::wstring signals = live.scratch.make_directory(L"signals");
  process running(live.options_for({L"wait", signals, L"60000", L"5"}));
  ASSERT_TRUE(wait_for_file(signals + L"\\started"));
  const std::wstring live_tree = live.target_directory();
  // Process id 1 with the time 1: a launcher long gone.
  const std::wstring foreign = live.scratch.make_directory(L"temp\\onefile_1_1");
  write_file(foreign + L"\\kept.txt", "not a run's own");
  // A killed run's tree with a link put into it, to a folder outside.
  launcher_run killed(attached_data({probe()}));
  process_options killed_options = killed.options_for({L"wait", signals + L"\\killed", L"60000", L"0"});
  killed_options.environment = live.options.environment;
  CreateDirectoryW((signals + L"\\killed").c_str(), nullptr);
  process dying(killed_options);
  ASSERT_TRUE(wait_for_file(signals + L"\\killed\\started"));
  ASSERT_TRUE(TerminateProcess(dying.handle(), 1));
  dying.wait();
  std::wstring linked_tree;
  for (const std::wstring& name : directory_names(live.temp)) {
    if (live.temp + L"\\" + name != live_tree && name != L"onefile_1_1") {
      linked_tree = live.temp + L"\\" + name;
    }
  }
  ASSERT_NE(linked_tree, L"");
  const std::wstring outside = live.scratch.make_directory(L"outside");
  write_file(outside + L"\\keep.txt", "outside");
  make_link(outside, linked_tree + L"\\link");

  launcher_run other(attached_data({probe()}));
  process_options options = other.options_for({L"exit", L"6"});
  options.environment = live.options.environment;
  const process_result result = run_process(options);
  EXPECT_EQ(result.exit_code, 6u) << result.error;
  EXPECT_EQ(read_file(foreign + L"\\kept.txt"), "not a run's own");
  EXPECT_EQ(read_file(live_tree + L"\\data\\a.bin"), "live");
  EXPECT_EQ(read_file(outside + L"\\keep.txt"), "outside");
  EXPECT_TRUE(file_exists(linked_tree + L"\\probe_child.exe")) << "a tree with a link in it is left whole";
  remove_without_following(linked_tree);
  write_file(signals + L"\\stop", "");
  EXPECT_EQ(running.wait().exit_code, 5u);
}

// A dead run's tree as a killed launcher leaves it: its name, and the
// mode that reads back as the private descriptor under Wine; made from
// Linux, which makes thousands of entries in a moment and paths of any
// depth. `script` runs inside it.
std::wstring plant_dead_tree(const launcher_run& run, const std::wstring& script) {
  run_linux_shell(on_drive_z(run.temp), L"mkdir -m 750 onefile_1_1 && cd onefile_1_1 && " + script);
  return run.temp + L"\\onefile_1_1";
}

// However deep a dead run's tree, the sweep walks it within its budget
// (3,000 levels took over two minutes a run, and none was ever removed).
TEST(Leftovers, ADeadRunsTreeThousandsOfLevelsDeepGoes) {
  if (!runs_under_wine()) {
    GTEST_SKIP() << no_linux_shell;
  }
  launcher_run run(attached_data({probe()}));
  // Each level made relative to the one above, so no path is longer than a
  // name: ".", "d" and "f" as chr(46), chr(100) and chr(102), which need no
  // quotes in the shell's script.
  plant_dead_tree(run, L"python3 -c 'exec(\"import os\\nfd = os.open(chr(46), 0)\\nfor _ in range(3000):\\n "
                       L"os.mkdir(chr(100), dir_fd=fd); fd = os.open(chr(100), 0, dir_fd=fd); "
                       L"os.close(os.open(chr(102), os.O_CREAT | os.O_WRONLY, dir_fd=fd))\")'");
  for (int round = 0; round < 3 && list_directory(run.temp) != L""; ++round) {
    const process_result result = run.run({L"exit", L"4"});
    EXPECT_EQ(result.exit_code, 4u) << result.error;
  }
  EXPECT_EQ(list_directory(run.temp), L"") << "gone within three runs";
}

// The entries of a directory of many thousand, counted by Linux.
long count_entries(const std::wstring& directory) {
  run_linux_shell(on_drive_z(directory), L"ls -A | wc -l >../count");
  return std::stol(read_file(directory + L"\\..\\count"));
}

// A dead run's tree of many files is more than one sweep's share: each run
// ends without waiting for the rest, and each removes some.
TEST(LeftoversAtScale, AWideDeadTreeGoesOverRunsEachTakingItsShare) {
  if (!runs_under_wine()) {
    GTEST_SKIP() << no_linux_shell;
  }
  launcher_run run(attached_data({probe()}));
  const std::wstring tree = plant_dead_tree(run, L"seq -f f%.0f " + std::to_wstring(scaled(200000)) + L" | xargs touch");
  long left = count_entries(tree);
  ASSERT_EQ(left, scaled(200000));
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const process_result result = run.run({L"exit", L"4"});
    EXPECT_EQ(result.exit_code, 4u) << result.error;
    const long now = count_entries(tree);
    EXPECT_GT(now, 0) << "the run waited for the whole tree";
    EXPECT_LT(now, left) << "the run removed nothing";
    left = now;
  }
  remove_without_following(tree);
}

// A file elsewhere with a second name in a dead run's tree (a hard link):
// attributes belong to the file, so the sweep never changes them; under
// Wine, which cannot delete past a read-only flag, the name stays.
TEST(Leftovers, AFileElsewhereWithANameInADeadRunsTreeKeepsItsAttributes) {
  if (!runs_under_wine()) {
    GTEST_SKIP() << no_linux_shell;
  }
  launcher_run run(attached_data({probe()}));
  const std::wstring tree = plant_dead_tree(run, L": >plain.txt");
  const std::wstring outside = run.scratch.make_directory(L"outside") + L"\\kept.txt";
  write_file(outside, "outside");
  ASSERT_TRUE(SetFileAttributesW(outside.c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(CreateHardLinkW((tree + L"\\linked.txt").c_str(), outside.c_str(), nullptr));
  const process_result result = run.run({L"exit", L"4"});
  EXPECT_EQ(result.exit_code, 4u) << result.error;
  EXPECT_EQ(read_file(outside), "outside");
  EXPECT_NE(GetFileAttributesW(outside.c_str()) & FILE_ATTRIBUTE_READONLY, 0u) << "its flag was cleared";
  EXPECT_FALSE(file_exists(tree + L"\\plain.txt")) << "the rest of the tree goes";
  SetFileAttributesW(outside.c_str(), FILE_ATTRIBUTE_NORMAL);
  remove_without_following(tree);
}

// A directory named for a run whose launcher still runs stays, held or not
// (a clean-up between emptying it and removing it, a launcher of another
// version); one whose process id is now another process's, started after
// the name's time, goes.
TEST(Leftovers, ADirectoryNamedForARunThatStillRunsStays) {
  if (!runs_under_wine()) {
    GTEST_SKIP() << no_linux_shell;
  }
  launcher_run run(attached_data({probe()}));
  const std::wstring signals = run.scratch.make_directory(L"signals");
  process_options running_options;
  running_options.application = test_program(L"probe_child.exe");
  running_options.command_line = quote_command_line({running_options.application, L"wait", signals, L"60000", L"0"});
  process running(running_options);
  ASSERT_TRUE(wait_for_file(signals + L"\\started"));
  FILETIME created, exited, kernel, user;
  ASSERT_TRUE(GetProcessTimes(running.handle(), &created, &exited, &kernel, &user));
  const ULONGLONG start = static_cast<ULONGLONG>(created.dwHighDateTime) << 32 | created.dwLowDateTime;
  const std::wstring pid = std::to_wstring(running.id());
  const std::wstring alive = L"onefile_" + pid + L"_" + std::to_wstring(start + 1);
  const std::wstring reused = L"onefile_" + pid + L"_" + std::to_wstring(start - 10000000);
  run_linux_shell(on_drive_z(run.temp), L"mkdir -m 750 " + alive + L" " + reused + L" && : >" + alive + L"/f && : >" +
                                            reused + L"/f");
  const process_result result = run.run({L"exit", L"4"});
  EXPECT_EQ(result.exit_code, 4u) << result.error;
  EXPECT_EQ(list_directory(run.temp), alive) << "the running one's stays, the other goes";
  write_file(signals + L"\\stop", "");
  running.wait();
}

// The directory the sweep holds descriptors to has a name no other program
// can take in advance: names made for every process id as the sweep once
// named it leave the sweep as it is.
TEST(Leftovers, NamesMadeInAdvanceDoNotSwitchTheSweepOff) {
  if (!runs_under_wine()) {
    GTEST_SKIP() << no_linux_shell;
  }
  launcher_run run(attached_data({probe()}));
  run_linux_shell(on_drive_z(run.temp), L"seq -f onefile-sweep-%g 0 4 65532 | xargs mkdir");
  plant_dead_tree(run, L": >f");
  const process_result result = run.run({L"exit", L"4"});
  EXPECT_EQ(result.exit_code, 4u) << result.error;
  EXPECT_FALSE(directory_exists(run.temp + L"\\onefile_1_1")) << "the dead run's tree is gone";
  run_linux_shell(on_drive_z(run.temp), L"rm -rf onefile-sweep-*");
}

// A temp folder that does not exist is made for the run with its missing
// parents; they go with the run, but for a level where something else was
// put meanwhile, and what holds it.
TEST(Leftovers, TheTempFolderLevelsARunMadeGoWithIt) {
  launcher_run run(attached_data({probe()}));
  const std::wstring signals = run.scratch.make_directory(L"signals");
  const std::wstring fresh = run.scratch.path() + L"\\fresh";
  for (const bool share : {false, true}) {
    SCOPED_TRACE(share ? "something put in a made level" : "nothing else there");
    process_options options = run.options_for({L"wait", signals, L"0", L"3"});
    options.environment = {{L"TEMP", fresh + L"\\a\\b\\temp"}, {L"TMP", fresh + L"\\a\\b\\temp"}};
    if (share) {
      // Put in while the run was on, as another program would.
      options.command_line = run.options_for({L"wait", signals, L"20000", L"3"}).command_line;
    }
    process launcher(options);
    if (share) {
      ASSERT_TRUE(wait_for_file(signals + L"\\started"));
      write_file(fresh + L"\\a\\other.txt", "another program's");
      write_file(signals + L"\\stop", "");
    }
    const process_result result = launcher.wait();
    EXPECT_EQ(result.exit_code, 3u) << result.error;
    if (share) {
      EXPECT_EQ(list_directory(fresh + L"\\a"), L"other.txt");
      DeleteFileW((fresh + L"\\a\\other.txt").c_str());
      RemoveDirectoryW((fresh + L"\\a").c_str());
      RemoveDirectoryW(fresh.c_str());
    } else {
      EXPECT_FALSE(directory_exists(fresh)) << as_message_text(list_directory(fresh));
    }
    DeleteFileW((signals + L"\\started").c_str());
    DeleteFileW((signals + L"\\stop").c_str());
  }
}

// Launchers killed at random moments, while they unpack or while their
// child runs, each leave a tree; one normal run afterwards removes them all.
TEST(LeftoversAtScale, RunsKilledAtRandomMomentsLeaveNothingAfterTheNextRun) {
  std::vector<fixture_entry> entries = {probe()};
  for (int index = 0; index < 200; ++index) {
    entries.push_back({L"data\\" + std::to_wstring(index % 10) + L"\\f" + std::to_wstring(index), std::string(20000, 'f')});
  }
  const bytes resource = attached_data(entries);
  launcher_run run(resource);
  const std::wstring signals = run.scratch.make_directory(L"signals");
  std::mt19937 random(1223);
  // Without standard handles: under Wine a launcher killed inside
  // CreateProcess can leave its child half made, never run, yet holding the
  // handles it inherited, and pipes would then never reach their end; and
  // the host of that child's console runs on.
  process_options killed_options = run.options_for({L"wait", signals, L"60000", L"0"});
  killed_options.standard_handles = false;
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const ULONGLONG began = static_cast<ULONGLONG>(now.dwHighDateTime) << 32 | now.dwLowDateTime;
  for (long round = 0; round < scaled(6); ++round) {
    process launcher(killed_options);
    ASSERT_TRUE(wait_until_running(launcher.handle())) << "round " << round;
    Sleep(random() % 400);
    TerminateProcess(launcher.handle(), 1);
    launcher.wait();
    end_orphaned_console_hosts(began);
  }
  ASSERT_GT(directory_names(run.temp).size(), 0u) << "no run was killed after making its tree";
  const process_result result = run.run({L"exit", L"8"});
  EXPECT_EQ(result.exit_code, 8u) << result.error;
  EXPECT_EQ(list_directory(run.temp), L"") << "left by killed runs";
}

}  // namespace
