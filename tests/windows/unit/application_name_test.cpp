#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "child/application_name.h"

namespace {

// Room for a long path made verbatim.
application_path verbatim;

// A path of `length` units: `start`, then components of 100 "x" and a last
// one that makes up the rest.
std::wstring path_of(const std::wstring& start, size_t length) {
  std::wstring path = start;
  while (path.size() < length) {
    path += path.empty() || path.back() == L'\\' ? L"" : L"\\";
    path += std::wstring(std::min<size_t>(100, length - path.size()), L'x');
  }
  return path;
}

TEST(ChildApplicationName, ShortPathsAreHandedOverUnchanged) {
  // MAX_PATH is 260 and counts the ending zero, so 259 units is the longest that fits.
  const std::wstring longest_short = path_of(L"C:\\", MAX_PATH - 1);
  for (const std::wstring& path : {std::wstring(L"C:\\t\\program.exe"), std::wstring(L"relative.exe"), longest_short}) {
    // Both sides are pointers, so this holds only if the very pointer passed in comes back, not a
    // copy of the text.
    EXPECT_EQ(child_application_name(path.c_str(), verbatim), path.c_str()) << path.size();
  }
}

struct long_case {
  std::wstring path;
  std::wstring verbatim;
};

TEST(ChildApplicationName, LongPathsAreMadeVerbatimAndNormalised) {
  const std::wstring tail = path_of(L"", 300);
  const long_case cases[] = {
      {L"C:\\" + tail, L"\\\\?\\C:\\" + tail},
      {L"C:/a/../" + tail, L"\\\\?\\C:\\" + tail},
      {L"C:\\a\\.\\" + tail, L"\\\\?\\C:\\a\\" + tail},
      {L"\\\\server\\share\\" + tail, L"\\\\?\\UNC\\server\\share\\" + tail},
  };
  for (const long_case& test : cases) {
    EXPECT_EQ(std::wstring(child_application_name(test.path.c_str(), verbatim)), test.verbatim);
  }
}

TEST(ChildApplicationName, PathsAlreadyVerbatimOrOfADeviceAreLeftAlone) {
  for (const wchar_t* start : {L"\\\\?\\C:\\", L"\\\\.\\C:\\"}) {
    const std::wstring path = path_of(start, 400);
    EXPECT_EQ(child_application_name(path.c_str(), verbatim), path.c_str());
  }
}

}  // namespace
