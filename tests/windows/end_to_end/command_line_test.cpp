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
    ASSERT_EQ(lines_of_hex_units(result.output), expected)
        << "round " << round << ", exit code " << result.exit_code << ": " << result.error;
  }
}

void set_fixed_arguments(const std::wstring& launcher, const std::wstring& text) {
  std::string image = read_file(launcher);
  write_built_in_field(image, built_in_texts_layout::fixed_arguments_offset,
                       built_in_texts_layout::fixed_arguments_units, text);
  write_file(launcher, image);
}

// The fixed arguments of pack --args come first, as typed (the packer's
// user's quoting is kept), then every argument of the launcher's own.
TEST(CommandLine, FixedArgumentsComeFirstAsTyped) {
  launcher_run run(attached_data({probe()}));
  set_fixed_arguments(run.launcher, L"args \"fixed one\" C:\\dir\\ \"\"");
  const process_result result = run.run({L"x y", L""});
  EXPECT_EQ(result.exit_code, 0u) << result.error;
  EXPECT_EQ(lines_of_hex_units(result.output),
            (std::vector<std::wstring>{L"fixed one", L"C:\\dir\\", L"", L"x y", L""}));
}

std::wstring with_folder(std::wstring text, const std::wstring& folder) {
  for (size_t at = text.find(L'D'); at != std::wstring::npos; at = text.find(L'D', at + folder.size())) {
    text.replace(at, 1, folder);
  }
  return text;
}

struct folder_case {
  const wchar_t* fixed;
  std::vector<std::wstring> expected;  // "D" stands for the folder the files were unpacked to
};

// "{dir}" in a fixed argument is the folder the files were unpacked to,
// one argument however the folder's path reads (here it holds a space);
// "{{" is one "{"; an argument with neither goes as typed. The last
// argument of each is "{dir}" alone, which tells the folder.
TEST(CommandLine, FixedArgumentsNameTheUnpackedFolder) {
  const folder_case cases[] = {
      {L"{dir}\\data.txt", {L"D\\data.txt"}},
      {L"\"{dir}\\data file.txt\"", {L"D\\data file.txt"}},
      {L"--path={dir} \"a  b\" {x} {di}", {L"--path=D", L"a  b", L"{x}", L"{di}"}},
      {L"{{dir} {{ }}", {L"{dir}", L"{", L"}}"}},
      {L"{dir}\\", {L"D\\"}},
      {L"\"{dir}\"\\\"q\\\"", {L"D\"q\""}},
  };
  for (const folder_case& test : cases) {
    launcher_run run(attached_data({probe()}));
    const std::wstring temp = run.temp + L"\\with space";
    ASSERT_TRUE(CreateDirectoryW(temp.c_str(), nullptr));
    run.options.environment = {{L"TEMP", temp}, {L"TMP", temp}};
    set_fixed_arguments(run.launcher, std::wstring(L"args ") + test.fixed + L" {dir}");
    const process_result result = run.run({L"own one"});
    ASSERT_EQ(result.exit_code, 0u) << result.error;
    std::vector<std::wstring> received = lines_of_hex_units(result.output);
    ASSERT_EQ(received.size(), test.expected.size() + 2) << testing::PrintToString(std::wstring(test.fixed));
    const std::wstring folder = received[received.size() - 2];
    EXPECT_NE(folder.find(L"\\with space\\onefile_"), std::wstring::npos) << folder;
    std::vector<std::wstring> expected;
    for (const std::wstring& argument : test.expected) {
      expected.push_back(with_folder(argument, folder));
    }
    expected.push_back(folder);
    expected.push_back(L"own one");
    EXPECT_EQ(received, expected) << testing::PrintToString(std::wstring(test.fixed));
  }
}

// What the placeholder is for: an interpreter packed with its script,
// which it finds in the unpacked folder whatever the caller's directory.
TEST(CommandLine, AFixedArgumentReachesAPackedFile) {
  launcher_run run(attached_data({probe(), {L"app dir/script.txt", "the packed script"}}));
  set_fixed_arguments(run.launcher, L"read \"{dir}\\app dir\\script.txt\"");
  const process_result result = run.run();
  EXPECT_EQ(result.exit_code, 0u) << result.error;
  EXPECT_EQ(result.output, "the packed script");
}

// From the cache, the folder is the cache folder.
TEST(CommandLine, FromTheCacheTheFolderIsTheCacheFolder) {
  cached_launcher_run cached(attached_data({probe()}));
  set_fixed_arguments(cached.run.launcher, L"args {dir}");
  for (int start = 0; start < 2; ++start) {
    const process_result result = cached.run.run();
    ASSERT_EQ(result.exit_code, 0u) << result.error;
    const std::vector<std::wstring> received = lines_of_hex_units(result.output);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(_wcsicmp(received[0].c_str(), cached.cache_folder.c_str()), 0)
        << "start " << start << ": " << received[0] << " against " << cached.cache_folder;
  }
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
