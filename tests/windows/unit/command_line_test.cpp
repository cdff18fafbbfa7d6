/*
 * Runs `append_child_argument` over a table of single arguments, comparing the quoted text and the
 * length it reports.
 */
#include <gtest/gtest.h>

#include <string>

#include "child/command_line.h"

namespace {

struct quoting_case {
  const wchar_t* argument;
  const wchar_t* text;
};

// One argument as the launcher received it, and what it becomes in the
// child's command line.
const quoting_case quoting_cases[] = {
    {L"abc", L"abc"},
    {L"C:\\dir\\", L"C:\\dir\\"},
    {L"a b", L"\"a b\""},
    {L"a\\b c", L"\"a\\b c\""},
    {L"a b\\", L"\"a b\\\\\""},
    {L"a b\\\\", L"\"a b\\\\\\\\\""},
    {L"a\"b", L"\"a\\\"b\""},
    {L"a\\\"b", L"\"a\\\\\\\"b\""},
    {L"a\\\\\"b", L"\"a\\\\\\\\\\\"b\""},
    {L"\"", L"\"\\\"\""},
    {L"x\ty", L"\"x\ty\""},
    {L"x\ny", L"\"x\ny\""},
    {L"x\vy", L"\"x\vy\""},
    {L"", L"\"\""},
};

// A backslash is doubled only where a quote follows: `a\b c` keeps its one, while `a b\` ends in
// two because the closing quote comes next.
TEST(ChildArgument, IsQuotedOnlyWhereTheSplittingRulesNeedIt) {
  for (const quoting_case& test : quoting_cases) {
    static child_command_line line;
    // The buffer is static and still holds the previous case's text, so its terminator and the
    // length start afresh.
    line[0] = 0;
    size_t length = 0;
    append_child_argument(line, length, test.argument);
    EXPECT_EQ(std::wstring(line), std::wstring(test.text)) << "argument: " << testing::PrintToString(std::wstring(test.argument));
    EXPECT_EQ(length, std::wstring(test.text).size());
  }
}

}  // namespace
