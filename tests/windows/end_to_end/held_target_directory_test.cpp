#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/support/test_scale.h"
#include "tests/windows/support/launcher_fixture.h"
#include "tests/windows/support/system_events.h"

// A local attacker's moves against the target directory, made as such an
// attacker would make them: by another Windows process (this test program),
// with nothing but MoveFileExW. Wine enforces share modes only between
// Windows processes, so a Linux process could not show this.
namespace {

constexpr DWORD five_events[] = {CTRL_C_EVENT, CTRL_BREAK_EVENT, CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT,
                                 CTRL_SHUTDOWN_EVENT};

// Hundreds of small files, each of one chunk, which the slow launcher takes
// 4 ms more to write: the unpacking lasts long enough to be caught in the
// middle; each file tells its own name.
std::vector<fixture_entry> payload_after(fixture_entry program, int files = 300) {
  std::vector<fixture_entry> entries = {std::move(program)};
  for (int index = 0; index < files; ++index) {
    const std::wstring name = L"data\\" + std::to_wstring(index % 10) + L"\\part" + std::to_wstring(index) + L".bin";
    entries.push_back({name, std::string(8000, static_cast<char>('a' + index % 26)) + std::to_string(index)});
  }
  return entries;
}

fixture_entry probe() {
  return {L"probe_child.exe", read_test_program(L"probe_child.exe")};
}

std::wstring only_target_directory(const std::wstring& temp) {
  const std::vector<std::wstring> names = directory_names(temp);
  return names.size() == 1 && names[0].rfind(L"onefile_", 0) == 0 ? temp + L"\\" + names[0] : L"";
}

// Tries, again and again while `until` is false, to move the target
// directory out of `temp`; counts the tries made once it existed and those
// that succeeded.
struct mover {
  int tries = 0;
  int moved = 0;
  DWORD last_error = 0;

  template <typename Condition>
  void keep_trying(const std::wstring& temp, const std::wstring& to, Condition until) {
    while (!until()) {
      const std::wstring target = only_target_directory(temp);
      if (!target.empty()) {
        ++tries;
        if (MoveFileExW(target.c_str(), to.c_str(), 0)) {
          ++moved;
        } else {
          last_error = GetLastError();
        }
      }
      Sleep(1);
    }
  }
};

TEST(HeldTargetDirectory, CannotBeMovedWhileFilesAreUnpackedNorWhileTheChildRuns) {
  launcher_run run(attached_data(payload_after(probe())), slow_launcher_image);
  const std::wstring signals = run.scratch.make_directory(L"signals");
  const std::wstring outside = run.scratch.make_directory(L"outside");
  process launcher(run.options_for({L"own", L"data\\7\\part17.bin", signals, L"1500", L"0"}));

  mover unpacking;
  unpacking.keep_trying(run.temp, outside + L"\\moved",
                        [&] { return file_exists(signals + L"\\own") || launcher.wait_for(0); });
  mover running;
  running.keep_trying(run.temp, outside + L"\\moved",
                      [&] { return file_exists(signals + L"\\finished") || launcher.wait_for(0); });
  // Once its contents are gone the directory is let go, to be removed if it
  // is still the same one where it was: only an empty directory can be
  // moved then, and it is left wherever it went.
  mover removing;
  removing.keep_trying(run.temp, outside + L"\\emptied", [&] { return launcher.wait_for(0); });
  const process_result result = launcher.wait();

  EXPECT_EQ(result.exit_code, 0u) << result.error;
  EXPECT_GT(unpacking.tries, 0) << "the directory was never seen while unpacking";
  EXPECT_EQ(unpacking.moved, 0);
  EXPECT_GT(running.tries, 0);
  EXPECT_EQ(running.moved, 0);
  EXPECT_EQ(running.last_error, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  // The child that ran is the one unpacked, from the directory it was
  // unpacked into.
  const std::string own = read_file_when_free(signals + L"\\own");
  EXPECT_EQ(own.substr(own.find('\n') + 1), std::string(8000, 'r') + "17");
  EXPECT_EQ(list_directory(outside), removing.moved == 0 ? L"" : L"emptied");
  if (removing.moved != 0) {
    EXPECT_EQ(list_directory(outside + L"\\emptied"), L"");
  }
  EXPECT_EQ(list_directory(run.temp), L"");
}

// The hold keeps out renaming and deletion only: the child can still make
// its own directory its current one and list it, which a hold that could
// delete the directory would refuse it (those opens do not share deletion).
TEST(HeldTargetDirectory, TheChildCanEnterAndListItsOwnDirectory) {
  launcher_run run(attached_data({probe(), {L"lib\\data.bin", "d"}}));
  const process_result result = run.run({L"enter-own"});
  EXPECT_EQ(result.exit_code, 0u) << result.error;
  EXPECT_EQ(result.output, "entered: lib probe_child.exe");
}

// The clean-up's retries, while a process the child left holds a file: the
// directory stays held through every retry. The tries stop 1.5 s after the
// child let the holder run, well inside the 2 s of retries that follow the
// child's end: once the launcher gives up, its handles close as the process
// ends, a moment before the process shows as ended.
TEST(HeldTargetDirectory, CannotBeMovedDuringTheCleanUpsRetries) {
  launcher_run run(attached_data({probe(), {L"locked.dll", "held"}}));
  const std::wstring signals = run.scratch.make_directory(L"signals");
  const std::wstring outside = run.scratch.make_directory(L"outside");
  process launcher(run.options_for({L"spawn-holder", signals, L"locked.dll", L"5000", L"3"}));
  ASSERT_TRUE(wait_for_file(signals + L"\\holding"));
  const ULONGLONG stop = GetTickCount64() + 1500;

  mover retrying;
  retrying.keep_trying(run.temp, outside + L"\\moved", [&] { return GetTickCount64() >= stop || launcher.wait_for(0); });
  const process_result result = launcher.wait();
  EXPECT_EQ(result.exit_code, 3u);
  EXPECT_GT(retrying.tries, 100);
  EXPECT_EQ(retrying.moved, 0);
  EXPECT_EQ(list_directory(outside), L"");
  EXPECT_EQ(list_directory(run.target_directory()), L"locked.dll probe_child.exe");
}

// What a Windows file system refuses (renaming a folder below which a handle
// is open), Wine allows: here the temp folder itself is moved away while the
// child runs and a decoy put in its place, with a directory of the target's
// name holding files of the same names. The clean-up goes through its handle
// alone and never touches the decoy.
TEST(HeldTargetDirectory, ADecoyPutWhereTheTempFolderWasIsNeverTouched) {
  launcher_run run(attached_data({probe(), {L"lib\\data.bin", "ours"}}));
  const std::wstring signals = run.scratch.make_directory(L"signals");
  process launcher(run.options_for({L"wait", signals, L"60000", L"5"}));
  ASSERT_TRUE(wait_for_file(signals + L"\\started"));
  const std::wstring target = only_target_directory(run.temp);
  ASSERT_FALSE(target.empty());
  const std::wstring name = target.substr(run.temp.size() + 1);

  if (!MoveFileExW(run.temp.c_str(), (run.scratch / L"temp-moved").c_str(), 0)) {
    write_file(signals + L"\\stop", "");
    launcher.wait();
    GTEST_SKIP() << "the temp folder cannot be renamed here (error " << GetLastError() << "), as on NTFS";
  }
  run.scratch.make_directory(L"temp\\" + name + L"\\lib");
  write_file(run.temp + L"\\" + name + L"\\lib\\data.bin", "decoy");
  write_file(run.temp + L"\\" + name + L"\\probe_child.exe", "decoy");
  write_file(signals + L"\\stop", "");
  const process_result result = launcher.wait();

  EXPECT_EQ(result.exit_code, 5u);
  EXPECT_EQ(read_file(run.temp + L"\\" + name + L"\\lib\\data.bin"), "decoy");
  EXPECT_EQ(read_file(run.temp + L"\\" + name + L"\\probe_child.exe"), "decoy");
}

// Console events at random moments of the unpacking: whatever was written
// goes, nothing is written after the clean-up began, the child never starts,
// and the launcher ends as the event ends it (under Wine with 0; Windows
// gives STATUS_CONTROL_C_EXIT).
TEST(HeldTargetDirectoryAtScale, EventsDuringUnpackingLeaveNothing) {
  const bytes resource = attached_data(payload_after(probe()));
  std::mt19937 random(1217);
  int during_unpacking = 0;
  const long rounds = scaled(10);
  for (int round = 0; round < rounds; ++round) {
    launcher_run run(resource, slow_launcher_image);
    const std::wstring signals = run.scratch.make_directory(L"signals");
    process launcher(run.options_for({L"wait", signals, L"0", L"4"}));
    while (only_target_directory(run.temp).empty() && !launcher.wait_for(0)) {
      Sleep(1);
    }
    Sleep(random() % 150);
    const bool child_started = file_exists(signals + L"\\started");
    ASSERT_TRUE(send_console_event(launcher.handle(), five_events[random() % std::size(five_events)]));
    ASSERT_TRUE(launcher.wait_for(30000)) << "round " << round;
    const process_result result = launcher.wait();
    if (!child_started && !file_exists(signals + L"\\started")) {
      ++during_unpacking;
      EXPECT_TRUE(result.exit_code == 0 || result.exit_code == STATUS_CONTROL_C_EXIT)
          << "round " << round << ": " << result.exit_code << " " << result.error;
      EXPECT_EQ(result.output + result.error, "") << "round " << round;
    }
    EXPECT_EQ(list_directory(run.temp), L"") << "round " << round;
  }
  EXPECT_GT(during_unpacking, rounds / 2) << "most events should land while files are being unpacked";
}

}  // namespace
