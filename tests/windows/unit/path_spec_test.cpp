/*
 * Checks how expand_path_spec turns a template such as "{TEMP}\\onefile_{PID}" into a path, and
 * which templates it refuses. The fixture sets the process-wide inputs, TMP, TEMP and argument 0,
 * before each test, and the tests change them again through its helpers. Expansions go through
 * expand(), which turns a refusal into an empty optional, so tables can list results and refusals
 * side by side. The one case that ends the process calls the function directly, inside a death
 * test.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "paths/path_spec.h"
#include "tests/windows/support/launcher_contract.h"

namespace {

constexpr size_t capacity = 4096;

// Gives an empty string for a variable that is unset, empty or too long. When the buffer is too
// small the call returns the size it needs, 4096 or more here, and the buffer must not be read.
std::wstring variable(const wchar_t* name) {
  wchar_t value[4096];
  const DWORD length = GetEnvironmentVariableW(name, value, 4096);
  return length > 0 && length < 4096 ? std::wstring(value) : std::wstring();
}

// Runs with the temp folder and argument 0 given, and restores both.
class PathSpec : public testing::Test {
 protected:
  void SetUp() override {
    saved_program_ = __wargv[0];
    saved_temp_ = variable(L"TEMP");
    use_temp(L"C:\\Temp\\");
  }
  void TearDown() override {
    __wargv[0] = saved_program_;
    use_temp(saved_temp_);
  }

  // Windows looks for the temp folder in TMP before TEMP, so both get the same value.
  void use_temp(const std::wstring& folder) {
    SetEnvironmentVariableW(L"TMP", folder.c_str());
    SetEnvironmentVariableW(L"TEMP", folder.c_str());
  }
  // Only the pointer is stored: the text must outlive every expansion that reads argument 0.
  void use_program(const wchar_t* program) { __wargv[0] = const_cast<wchar_t*>(program); }

  static std::optional<std::wstring> expand(const std::wstring& spec, size_t size = capacity) {
    // The filler is not zero, so a result written without its terminator cannot pass for a
    // complete one.
    std::vector<wchar_t> output(size, L'#');
    if (!expand_path_spec(output.data(), spec.c_str(), size)) {
      return std::nullopt;
    }
    return std::wstring(output.data());
  }

  static std::wstring shell_folder(int id) {
    wchar_t folder[MAX_PATH];
    EXPECT_EQ(SHGetFolderPathW(nullptr, id, nullptr, SHGFP_TYPE_CURRENT, folder), S_OK);
    std::wstring text = folder;
    while (!text.empty() && text.back() == L'\\') {
      text.pop_back();
    }
    return text;
  }

  // Open to the test bodies, which are derived classes, because the death test needs the real
  // folder back early.
  std::wstring saved_temp_;

 private:
  wchar_t* saved_program_ = nullptr;
};

struct expansion_case {
  std::wstring spec;
  std::optional<std::wstring> expected;  // nothing: the expansion fails
};

TEST_F(PathSpec, ExpandsVariablesAndLiterals) {
  const std::wstring pid = std::to_wstring(GetCurrentProcessId());
  const std::wstring home = shell_folder(CSIDL_PROFILE);
  // A second brace drops the name begun before it, so "a{TE{TEMP}b" loses "{TE", and a name never
  // closed is dropped too, while a stray closing brace fails. The product is padded to 60 units
  // (19 of text, 41 spaces), and the bar shows that the padding stays.
  const std::vector<expansion_case> cases = {
      {L"", L""},
      {L"plain\\text", L"plain\\text"},
      {L"{TEMP}", L"C:\\Temp"},
      {L"{temp}", L"C:\\Temp"},
      {L"{Temp}\\x", L"C:\\Temp\\x"},
      {L"a{TE{TEMP}b", L"aC:\\Tempb"},
      {L"abc{TEMP", L"abc"},
      {L"{NOPE}", std::nullopt},
      {L"{}", std::nullopt},
      {L"a}b", std::nullopt},
      {L"{TEMP}{NOPE}{TEMP}", std::nullopt},
      {L"{PID}", pid},
      {L"x{pid}y", L"x" + pid + L"y"},
      {L"{HOME}", home},
      {L"{CACHE_DIR}", shell_folder(CSIDL_LOCAL_APPDATA)},
      {L"{COMPANY}", L"Feldro Test Company"},
      {L"{PRODUCT}|", L"Feldro Test Product" + std::wstring(41, L' ') + L"|"},
      {L"{VERSION}", L"1.11.10.0"},
      {L"{TEMP}\\onefile_{PID}", L"C:\\Temp\\onefile_" + pid},
  };
  for (const expansion_case& test : cases) {
    EXPECT_EQ(expand(test.spec), test.expected) << testing::PrintToString(test.spec);
  }
}

TEST_F(PathSpec, TimeIsTheSystemTimeIn100NanosecondIntervals) {
  FILETIME before;
  GetSystemTimeAsFileTime(&before);
  const std::optional<std::wstring> time = expand(L"{TIME}");
  ASSERT_TRUE(time);
  // Counts of 100 ns since 1601 have 18 digits in our time.
  EXPECT_EQ(time->size(), 18u);
  const unsigned long long value = std::wcstoull(time->c_str(), nullptr, 10);
  const unsigned long long start = (static_cast<unsigned long long>(before.dwHighDateTime) << 32) | before.dwLowDateTime;
  EXPECT_GE(value, start);
  EXPECT_LT(value, start + 600000000ull);  // within a minute
}

TEST_F(PathSpec, ProgramBaseLosesOneExeSuffix) {
  const expansion_case cases[] = {
      {L"C:\\Apps\\Tool.EXE", L"C:\\Apps\\Tool"},
      {L"tool", L"tool"},
      {L"a.exe.exe", L"a.exe"},
      {L".exe", L""},
      {L"exe", L"exe"},
      {L"x.ex", L"x.ex"},
  };
  for (const expansion_case& test : cases) {
    use_program(test.spec.c_str());
    EXPECT_EQ(expand(L"{PROGRAM_BASE}"), test.expected) << testing::PrintToString(test.spec);
    EXPECT_EQ(expand(L"{program_Base}"), test.expected);
    EXPECT_EQ(expand(L"{PROGRAM}"), test.spec);
  }
}

TEST_F(PathSpec, OnlyTempHomeAndCacheLoseTrailingBackslashes) {
  // Even a drive root loses its backslash.
  use_temp(L"D:\\");
  EXPECT_EQ(expand(L"{TEMP}"), L"D:");
  use_temp(L"C:\\Temp\\");
  EXPECT_EQ(expand(L"x\\\\{TEMP}"), L"x\\\\C:\\Temp");
  use_program(L"C:\\dir\\");
  EXPECT_EQ(expand(L"{PROGRAM}"), L"C:\\dir\\");
  EXPECT_EQ(expand(L"a\\\\"), L"a\\\\");
}

// The temp folder can fail to fit, and going on without it would leave a
// relative target directory: the expansion fails.
TEST_F(PathSpec, TempFolderThatDoesNotFitFailsTheExpansion) {
  use_temp(L"C:\\" + std::wstring(5000, L'x'));
  EXPECT_EQ(expand(L"{TEMP}"), std::nullopt);
  use_temp(L"C:\\Temp\\");
  // The value must fit before its backslash is trimmed: "C:\\Temp\\" is 8 units and a terminator,
  // so 9 are needed although the result has 7.
  EXPECT_EQ(expand(L"{TEMP}", 8), std::nullopt);
  EXPECT_EQ(expand(L"{TEMP}", 9), L"C:\\Temp");
}

TEST_F(PathSpec, LiteralsFitUpToCapacityLessOne) {
  EXPECT_EQ(expand(std::wstring(15, L'a'), 16), std::wstring(15, L'a'));
  EXPECT_EQ(expand(std::wstring(16, L'a'), 16), std::nullopt);
  EXPECT_EQ(expand(std::wstring(capacity - 1, L'a')), std::wstring(capacity - 1, L'a'));
  EXPECT_EQ(expand(std::wstring(capacity, L'a')), std::nullopt);
}

TEST_F(PathSpec, NameLongerThanTheNameBufferIsUnknown) {
  // Closed, the long name fails as unknown; unclosed or cut short by another brace, it is dropped
  // like a short one.
  EXPECT_EQ(expand(L"{" + std::wstring(2000, L'T') + L"}"), std::nullopt);
  EXPECT_EQ(expand(L"x{" + std::wstring(2000, L'T')), L"x");
  EXPECT_EQ(expand(L"{" + std::wstring(2000, L'T') + L"{TEMP}"), L"C:\\Temp");
}

// The padded product needs far more than 10 units. Unlike a temp folder that does not fit, this
// ends the process instead of returning false.
void expand_product_into_ten_units() {
  wchar_t output[10];
  expand_path_spec(output, L"{PRODUCT}", 10);
}

TEST_F(PathSpec, ValueThatDoesNotFitEndsTheRun) {
  use_temp(saved_temp_);  // where the death test keeps its notes
  EXPECT_EXIT(expand_product_into_ten_units(), testing::ExitedWithCode(launcher_failed), "");
}

}  // namespace
