#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_scale.h"
#include "base/built_in_texts_layout.h"
#include "tests/windows/support/cached_launcher.h"
#include "tests/windows/support/launcher_fixture.h"

namespace {

// The system's limit, terminator included.
constexpr size_t command_line_limit = 32767;

fixture_entry probe() {
  return {L"probe_child.exe", read_test_program(L"probe_child.exe")};
}

std::vector<std::wstring> lines_of_hex_units(const std::string& output) {
  std::vector<std::wstring> arguments;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    std::wstring argument;
    for (size_t index = 0; index + 4 <= line.size(); index += 4) {
      argument += static_cast<wchar_t>(std::stoul(line.substr(index, 4), nullptr, 16));
    }
    arguments.push_back(argument);
  }
  return arguments;
}

// The pieces an argument is made of, weighted towards what quoting gets
// wrong: quotes, runs of backslashes, blanks, line ends.
std::wstring random_argument(std::mt19937& random) {
  static const std::wstring pieces[] = {
      L"a", L"Z", L"0", L" ", L"  ", L"\t", L"\n", L"\v", L"\"", L"\"\"", L"\\", L"\\\\", L"\\\\\\",
      L"\\\"", L"\\\\\"", L"\u00e9", L"\u4e2d", L"\U0001F600", L"-", L"/x", L"=",
  };
  std::wstring argument;
  const size_t length = random() % 8;
  for (size_t index = 0; index < length; ++index) {
    argument += pieces[random() % std::size(pieces)];
  }
  return argument;
}

// The launcher gets each list through the system's splitting of a line
// quoted by the tests' own rules; the child must get back every argument,
// empty ones included, in order, unit for unit.
TEST(CommandLineAtScale, EveryArgumentReachesTheChildUnchanged) {
  launcher_run run(attached_data({probe()}));
  std::mt19937 random(20261216);
  int wine_start_failures = 0;
  for (int round = 0; round < scaled(100); ++round) {
    std::vector<std::wstring> arguments = {L"args"};
    const size_t count = random() % 7;
    for (size_t index = 0; index < count; ++index) {
      arguments.push_back(random_argument(random));
    }
    process_result result = run.run(arguments);
    while (is_wine_start_failure(result)) {
      ASSERT_LT(++wine_start_failures, 3) << "round " << round << ": " << result.error;
      result = run.run(arguments);
    }
    const std::vector<std::wstring> expected(arguments.begin() + 1, arguments.end());
    ASSERT_EQ(lines_of_hex_units(result.output), expected) << "round " << round;
  }
}

// The fixed arguments of pack --args come first, as typed (the packer's
// user's quoting is kept), then every argument of the launcher's own.
TEST(CommandLine, FixedArgumentsComeFirstAsTyped) {
  launcher_run run(attached_data({probe()}));
  std::string image = read_file(run.launcher);
  write_built_in_field(image, built_in_texts_layout::fixed_arguments_offset,
                       built_in_texts_layout::fixed_arguments_units, L"args \"fixed one\" C:\\dir\\ \"\"");
  write_file(run.launcher, image);
  const process_result result = run.run({L"x y", L""});
  EXPECT_EQ(result.exit_code, 0u) << result.error;
  EXPECT_EQ(lines_of_hex_units(result.output),
            (std::vector<std::wstring>{L"fixed one", L"C:\\dir\\", L"", L"x y", L""}));
}

// The launcher is started by a bare name, so that its own command line is
// shorter than the child's, which begins with the launcher's full path.
process_result run_with_child_line_of(launcher_run& run, size_t units) {
  const std::wstring head = run.launcher + L" args ";
  const std::wstring filler(units - head.size(), L'x');
  run.options.application = run.launcher;
  run.options.command_line = L"l args " + filler;
  return run_process(run.options);
}

TEST(CommandLine, LineOfTheLongestLengthIsHandedOverWhole) {
  launcher_run run(attached_data({probe()}));
  const process_result result = run_with_child_line_of(run, command_line_limit - 1);
  const std::wstring filler(command_line_limit - 1 - (run.launcher + L" args ").size(), L'x');
  EXPECT_EQ(result.exit_code, 0u) << result.error;
  const std::vector<std::wstring> received = lines_of_hex_units(result.output);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_TRUE(received[0] == filler) << "the child got " << received[0].size() << " of " << filler.size() << " units";
}

// The system would take the line and silently drop its last unit.
TEST(CommandLine, LineOneUnitLongerIsNeverHandedOver) {
  launcher_run run(attached_data({probe()}));
  const process_result result = run_with_child_line_of(run, command_line_limit);
  EXPECT_EQ(result.exit_code, launcher_failed);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.error, "");
}

}  // namespace
