/*
 * Pins both append functions at the edge of their buffers: text that fits lands after what is
 * there, and text that does not fit ends the process with launcher_failed, which is why those
 * cases run as death tests.
 */
#include <gtest/gtest.h>

#include <string>

#include "paths/narrow_text.h"
#include "paths/wide_text.h"
#include "tests/windows/support/launcher_contract.h"

namespace {


// The buffer is larger than the capacities passed here, so `initial` can fill a capacity of 4 and
// leave its first zero just outside it.
void append_into(size_t capacity, const wchar_t* initial, const wchar_t* text) {
  wchar_t buffer[16] = {};
  for (size_t index = 0; initial[index] != 0; ++index) {
    buffer[index] = initial[index];
  }
  append_wide_text(buffer, text, capacity);
}

TEST(WideText, AppendsAfterTheTextAlreadyThere) {
  wchar_t buffer[16] = L"abc";
  append_wide_text(buffer, L"def", 16);
  EXPECT_STREQ(buffer, L"abcdef");
  append_wide_text(buffer, L"", 16);
  EXPECT_STREQ(buffer, L"abcdef");
}

TEST(WideText, FillsTheBufferToCapacityLessOne) {
  wchar_t buffer[8] = L"abc";
  append_wide_text(buffer, L"defg", 8);
  EXPECT_STREQ(buffer, L"abcdefg");
}

TEST(WideTextDeathTest, EndsTheRunRatherThanCutTheTextShort) {
  EXPECT_EXIT(append_into(8, L"abc", L"defgh"), testing::ExitedWithCode(launcher_failed), "");
}

TEST(WideTextDeathTest, EndsTheRunWhenTheBufferHoldsNoTerminator) {
  EXPECT_EXIT(append_into(4, L"abcd", L""), testing::ExitedWithCode(launcher_failed), "");
}

TEST(NarrowText, WidensEachByteToTheUnitOfTheSameValue) {
  wchar_t buffer[16] = L"x";
  // A sign-extended 0xe9 would come out as 0xffe9, not 0x00e9.
  append_narrow_text(buffer, "1\xe9\xff", 16);
  EXPECT_EQ(std::wstring(buffer), std::wstring(L"x1\u00e9\u00ff"));
}

TEST(NarrowTextDeathTest, EndsTheRunWhenTheBytesDoNotFit) {
  wchar_t buffer[4] = L"x";
  EXPECT_EXIT(append_narrow_text(buffer, "123", 4), testing::ExitedWithCode(launcher_failed), "");
}

}  // namespace
