#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "tests/windows/support/launcher_fixture.h"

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

}  // namespace
