/*
 * Starts a launcher that carries a probe program and checks what passes between it and the child:
 * exit code, environment, command line, standard streams and current directory. Each test builds
 * its own launcher_run, adjusts run.options where needed, then starts it through run.run, or
 * through run_process when the test writes the raw command line itself. The probe's first argument
 * picks what it reports, and that report is compared with what the test knows of the launcher. The
 * last test attaches no program and checks the error message instead.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "tests/windows/support/launcher_fixture.h"

namespace {


fixture_entry probe() {
  return {L"probe_child.exe", read_test_program(L"probe_child.exe")};
}

std::string utf8(const std::wstring& text) {
  // Length -1 makes the size count the terminator, hence size - 1 below; empty text gives 1 and so
  // an empty result.
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string result(size - 1, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, result.data(), size, nullptr, nullptr);
  return result;
}

std::wstring from_hex_units(const std::string& hex) {
  std::wstring text;
  // Four hex digits make one UTF-16 unit, so "00410042" becomes "AB"; a shorter tail is dropped.
  for (size_t index = 0; index + 4 <= hex.size(); index += 4) {
    text += static_cast<wchar_t>(std::stoul(hex.substr(index, 4), nullptr, 16));
  }
  return text;
}

TEST(Child, ExitCodeComesBackWithAll32Bits) {
  launcher_run run(attached_data({probe()}));
  // A status cut to its low byte would turn 0xC0000005 into 5 and 0xFFFFFFFF into 255.
  for (const DWORD code : {0u, 2u, 3u, 0xC0000005u, 0xFFFFFFFFu}) {
    EXPECT_EQ(run.run({L"exit", std::to_wstring(code)}).exit_code, code);
  }
}

TEST(Child, LearnsTheLaunchersProcessIdAndPath) {
  launcher_run run(attached_data({probe()}));
  const process_result result = run.run({L"env", L"FELDRO_ONEFILE_PARENT", L"FELDRO_ONEFILE_BINARY"});
  EXPECT_EQ(result.output, "FELDRO_ONEFILE_PARENT=" + std::to_string(result.id) +
                               "\nFELDRO_ONEFILE_BINARY=" + utf8(run.launcher) + "\n");
}

// Started by a bare name, with both variables already set: the child still
// gets the launcher's full path, as argument 0 and in the variable.
TEST(Child, GetsTheFullPathWhenTheLauncherWasStartedByABareName) {
  launcher_run run(attached_data({probe()}));
  // Wrong values set beforehand show that the launcher replaces the variables rather than keeping
  // existing ones.
  run.options.environment.push_back({L"FELDRO_ONEFILE_PARENT", L"999999"});
  run.options.environment.push_back({L"FELDRO_ONEFILE_BINARY", L"C:\\elsewhere\\other.exe"});
  run.options.application = run.launcher;

  run.options.command_line = L"launcher env FELDRO_ONEFILE_PARENT FELDRO_ONEFILE_BINARY";
  process_result result = run_process(run.options);
  EXPECT_EQ(result.output, "FELDRO_ONEFILE_PARENT=" + std::to_string(result.id) +
                               "\nFELDRO_ONEFILE_BINARY=" + utf8(run.launcher) + "\n");

  run.options.command_line = L"launcher cmdline";
  result = run_process(run.options);
  EXPECT_EQ(from_hex_units(result.output), run.launcher + L" cmdline");
}

TEST(Child, WritesToTheLaunchersStandardOutputWhereverItGoes) {
  launcher_run run(attached_data({probe()}));
  const std::wstring file = run.scratch / L"output.txt";
  // TRUE makes the handle inheritable; without it no started process could write through it.
  SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
  const HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  run.options.output_to = handle;
  const process_result result = run.run({L"print", L"to a file"});
  CloseHandle(handle);
  EXPECT_EQ(result.exit_code, 0u);
  EXPECT_EQ(read_file(file), "to a file");
  EXPECT_EQ(result.error, "error");
}

TEST(Child, ReadsTheLaunchersStandardInput) {
  launcher_run run(attached_data({probe()}));
  run.options.input = "line one\nline two\n";
  EXPECT_EQ(run.run({L"echo-input"}).output, "line one\nline two\n");
}

TEST(Child, StartsInTheLaunchersCurrentDirectory) {
  launcher_run run(attached_data({probe()}));
  EXPECT_EQ(run.run({L"cwd"}).output, utf8(run.options.current_directory));
}

TEST(Child, FirstEntryThatIsNoProgramIsReportedAndItsFilesStay) {
  launcher_run run(attached_data({{L"data.txt", "not a program"}, {L"lib\\other.txt", "other"}}));
  const process_result result = run.run();
  EXPECT_EQ(result.exit_code, launcher_failed);
  EXPECT_EQ(result.output, "");

  const std::string prefix = launch_failure;
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  ASSERT_EQ(result.error.rfind(prefix, 0), 0u) << result.error;
  // stoul stops at the "]", and the whole message is then rebuilt from the number, so no
  // particular system error is assumed.
  const DWORD code = std::stoul(result.error.substr(prefix.size()));
  EXPECT_EQ(result.error, prefix + std::to_string(code) + "] " + system_text_as_written(code) + ")\r\n");
  // The system text keeps its own line end, so ")" starts a line of its own.
  EXPECT_NE(result.error.find("\r\r\n)\r\n"), std::string::npos);

  const std::wstring target = run.target_directory();
  EXPECT_EQ(read_file(target + L"\\data.txt"), "not a program");
  EXPECT_EQ(read_file(target + L"\\lib\\other.txt"), "other");
}

}  // namespace
