#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "tests/windows/support/launcher_fixture.h"

// The Windows packer and the kit beside the tests, as the release ships
// them, on the machine the tests run on: what it packs runs there. In the
// test kit the packer finds its kit by its own layout
// (lib\feldro-onefile\launcher.exe beside bin); in the build tree the kit
// lies beside the tests, and the variable names it.
namespace {

TEST(PackedHere, AProgramPackedByTheWindowsPackerRunsAndLeavesNothing) {
  const scratch_directory scratch;
  const std::wstring app = scratch.make_directory(L"app\\data");
  ASSERT_TRUE(CopyFileW(test_program(L"probe_child.exe").c_str(), (scratch / L"app\\probe_child.exe").c_str(), FALSE));
  write_file(app + L"\\own.txt", "packed here");
  const std::wstring packed = scratch / L"packed.exe";

  process_options packing;
  packing.application = test_program(L"feldro-onefile.exe");
  packing.command_line =
      quote_command_line({L"feldro-onefile", L"pack", L"--quiet", L"--main", scratch / L"app\\probe_child.exe",
                          L"--input", scratch / L"app", L"--console", L"--execution-level", L"asInvoker", L"--output",
                          packed});
  packing.current_directory = scratch.path();
  if (file_exists(test_program(L"launcher.exe"))) {
    const std::wstring kit = test_program(L"launcher.exe");
    packing.environment = {{L"FELDRO_ONEFILE_KIT", kit.substr(0, kit.rfind(L'\\'))}};
  }
  const process_result packer = run_process(packing);
  ASSERT_EQ(packer.exit_code, 0u) << packer.output << packer.error;

  const std::wstring temp = scratch.make_directory(L"temp");
  const std::wstring signals = scratch.make_directory(L"signals");
  process_options running;
  running.application = packed;
  running.command_line = quote_command_line({packed, L"own", L"data\\own.txt", signals, L"0", L"7"});
  running.current_directory = scratch.make_directory(L"work");
  running.environment = {{L"TEMP", temp}, {L"TMP", temp}};
  const process_result result = run_process(running);
  EXPECT_EQ(result.exit_code, 7u) << result.error;
  const child_view view = read_child_view(signals);
  EXPECT_EQ(view.content, "packed here");
  EXPECT_EQ(view.directory.rfind(temp + L"\\onefile_", 0), 0u) << as_message_text(view.directory);
  EXPECT_EQ(list_directory(temp), L"");
}

}  // namespace
