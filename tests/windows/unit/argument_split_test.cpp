#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <random>
#include <string>
#include <vector>

#include "child/argument_split.h"
#include "child/command_line.h"

namespace {

std::vector<std::wstring> split_by_launcher(const std::wstring& line) {
  std::vector<std::wstring> arguments;
  static child_command_line value;
  const wchar_t* cursor = skip_program_name(line.c_str());
  const wchar_t* raw_begin = nullptr;
  while (next_argument(cursor, value, child_command_line_capacity, raw_begin)) {
    arguments.emplace_back(value);
  }
  return arguments;
}

// Argument 0 is the launcher's to replace; what counts is everything after it.
std::vector<std::wstring> split_by_system(const std::wstring& line) {
  int count = 0;
  wchar_t** split = CommandLineToArgvW(line.c_str(), &count);
  std::vector<std::wstring> arguments;
  for (int index = 1; index < count; ++index) {
    arguments.emplace_back(split[index]);
  }
  LocalFree(split);
  return arguments;
}

// Weighted towards what splitting gets wrong: quotes in and out of quoting,
// runs of backslashes before and away from quotes, blanks, and an
// argument 0 that is quoted, unquoted or glued to what follows.
std::wstring random_line(std::mt19937& random) {
  static const std::wstring pieces[] = {
      L"a", L"b", L" ", L"  ", L"\t", L"\n", L"\"", L"\"\"", L"\"\"\"", L"\\", L"\\\\", L"\\\\\\", L"\\\"",
      L"\\\\\"", L"\u00e9", L"\U0001F600", L"{dir}",
  };
  static const std::wstring heads[] = {L"p ", L"\"p q\" ", L"\"p\"x ", L"p\"q\" ", L" ", L"\"unclosed", L"p"};
  std::wstring line = heads[random() % std::size(heads)];
  const size_t length = random() % 12;
  for (size_t index = 0; index < length; ++index) {
    line += pieces[random() % std::size(pieces)];
  }
  return line;
}

TEST(ArgumentSplit, GivesWhatTheSystemsSplittingGives) {
  std::mt19937 random(20261218);
  for (int round = 0; round < 100000; ++round) {
    const std::wstring line = random_line(random);
    ASSERT_EQ(split_by_launcher(line), split_by_system(line)) << "line: " << testing::PrintToString(line);
  }
}

struct split_case {
  const wchar_t* line;
  std::vector<std::wstring> arguments;
};

// The rules by name, so that a difference says which one broke.
TEST(ArgumentSplit, FollowsEachRule) {
  const split_case cases[] = {
      {L"p", {}},
      {L"p   ", {}},
      {L"p \"\"", {L""}},
      {L"\"a b\"c d", {L"c", L"d"}},
      {L"p a\\\\\"b c\"", {L"a\\b c"}},
      {L"p a\\\\\\\"b", {L"a\\\"b"}},
      {L"p a\\b\\\\", {L"a\\b\\\\"}},
      {L"p \"a\"\"b c\" d", {L"a\"b", L"c d"}},
      {L"p a\nb\vc", {L"a\nb\vc"}},
      {L"p \"open to the end", {L"open to the end"}},
  };
  for (const split_case& test : cases) {
    EXPECT_EQ(split_by_launcher(test.line), test.arguments) << "line: " << testing::PrintToString(std::wstring(test.line));
  }
}

}  // namespace
