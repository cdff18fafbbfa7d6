/*
 * Packs entries whose names hold parent steps, roots, drives, streams, device names or trailing
 * dots, and checks that the launcher refuses each with its open error. The bad name comes second
 * in one test, so the tree stays to be listed, and first in the other, where temp must end up
 * empty.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/windows/support/launcher_fixture.h"

namespace {


// Names that would leave the target directory or name something other than
// a plain file in it.
const wchar_t* const hostile_names[] = {
    L"..\\evil.txt",
    L"a\\..\\..\\evil.txt",
    L"a/../../evil.txt",
    L"\\evil.txt",
    L"/evil.txt",
    L"C:evil.txt",
    L"C:\\evil.txt",
    L"\\\\?\\C:\\evil.txt",
    L"\\\\.\\C:\\evil.txt",
    L"\\\\server\\share\\evil.txt",
    L"a\\\\evil.txt",
    L"evil\\",
    L".",
    L"..",
    L"...",
    L".. \\evil.txt",
    L"a\\.\\evil.txt",
    L"evil.",
    L"evil.txt:stream",
    L"CON",
    L"nul.txt",
    L"NUL .txt",
    L"com1",
    L"LPT9.log",
    L"Aux",
    L"sub\\PRN.dat",
    L"conin$",
    L"CONOUT$",
    L"lpt\u00b9",
};

fixture_entry harmless() {
  return {L"data.bin", "not a program"};
}

TEST(HostileNames, AreRefusedWithNothingWrittenOutsideTheTargetDirectory) {
  for (const wchar_t* name : hostile_names) {
    launcher_run run(attached_data({harmless(), {name, "evil"}}));
    const process_result result = run.run();
    const std::wstring target = run.target_directory();
    ASSERT_NE(target, L"") << testing::PrintToString(std::wstring(name));
    EXPECT_EQ(result.exit_code, launcher_failed) << testing::PrintToString(std::wstring(name));
    // The exit code alone would not tell a refusal from a name let through: data.bin cannot start,
    // which also gives launcher_failed.
    EXPECT_EQ(result.error, failed_to_open(target + L"\\" + name));
    // For a\..\..\evil.txt this also shows that no directory a was made on the way.
    EXPECT_EQ(list_directory(target), L"data.bin") << testing::PrintToString(std::wstring(name));
    EXPECT_EQ(list_directory(run.scratch.path()), L"launcher.exe temp work");
    EXPECT_EQ(list_directory(run.scratch / L"work"), L"");
  }
}

TEST(HostileNames, AsTheFirstEntryLeaveNoTargetDirectory) {
  for (const wchar_t* name : {L"..\\evil.txt", L"CON", L"C:\\evil.txt"}) {
    launcher_run run(attached_data({{name, "evil"}}));
    const process_result result = run.run();
    EXPECT_EQ(result.exit_code, launcher_failed);
    EXPECT_EQ(list_directory(run.temp), L"");
    // Only the start is compared: the directory's full name varies by run and, once removed,
    // cannot be read back from temp.
    EXPECT_EQ(result.error.rfind(open_failure + as_message_text(run.temp + L"\\onefile_"), 0), 0u)
        << result.error;
  }
}

}  // namespace
