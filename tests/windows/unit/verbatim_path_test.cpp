/*
 * Runs make_native_path over drive, dotted, server and already prefixed paths and compares the
 * whole text, then pins the exact size at which a result stops fitting.
 */
#include <gtest/gtest.h>

#include <string>

#include "handles/verbatim_path.h"

namespace {

struct native_case {
  const wchar_t* path;
  const wchar_t* native;
};

TEST(NativePath, IsTheVerbatimFormAsTheKernelNamesIt) {
  const native_case cases[] = {
      {L"C:\\t\\onefile_1_2", L"\\??\\C:\\t\\onefile_1_2"},
      {L"C:/t/../u/./onefile", L"\\??\\C:\\u\\onefile"},
      {L"\\\\server\\share\\t", L"\\??\\UNC\\server\\share\\t"},
      {L"\\\\?\\C:\\already", L"\\??\\C:\\already"},
  };
  for (const native_case& test : cases) {
    wchar_t native[verbatim_path_capacity];
    ASSERT_TRUE(make_native_path(test.path, native, verbatim_path_capacity)) << test.path;
    EXPECT_EQ(std::wstring(native), test.native);
  }
}

TEST(NativePath, AResultThatDoesNotFitIsRefusedAndLeftEmpty) {
  wchar_t native[16];
  EXPECT_FALSE(make_native_path(L"C:\\a\\long\\er\\path", native, std::size(native)));
  EXPECT_EQ(native[0], L'\0');
  // Four units of prefix, eleven of path and the terminator fill all 16; the path refused above
  // would need 22.
  EXPECT_TRUE(make_native_path(L"C:\\a\\long\\e", native, std::size(native)));
  EXPECT_EQ(std::wstring(native), L"\\??\\C:\\a\\long\\e");
}

}  // namespace
