#pragma once
#include <optional>
#include <string>

#include "tests/windows/support/attached_data.h"
#include "tests/windows/support/launcher_contract.h"
#include "tests/windows/support/process.h"
#include "tests/windows/support/scratch_directory.h"

// A program built next to the test programs, such as L"probe_child.exe".
std::wstring test_program(const std::wstring& file_name);
std::string read_test_program(const std::wstring& file_name);

// The tests' launchers: the kit's, built for the tests, and the same with
// each chunk of content written 4 ms slower, for a run that must unpack for
// a while with a payload of kilobytes (tests/windows/programs/slow_writes).
inline constexpr wchar_t test_launcher_image[] = L"test_launcher.exe";
inline constexpr wchar_t slow_launcher_image[] = L"test_launcher_slow_writes.exe";

// A copy of the test launcher (or `image`, another of the tests' launchers)
// at `path` whose RT_RCDATA 27 holds `resource`, or which has no attached
// data at all; with `stream_digest` (16 hex digits) in its block of built-in
// texts, as the packer writes it.
void make_launcher(const std::wstring& path, const std::optional<bytes>& resource,
                   const std::wstring& stream_digest = L"", const std::wstring& image = test_launcher_image);

// A launcher run as the tests make it: in a scratch directory of its own,
// with TEMP and TMP pointing at <scratch>\temp, which is made first.
struct launcher_run {
  explicit launcher_run(const bytes& resource, const std::wstring& image = test_launcher_image);
  launcher_run();  // no attached data at all

  scratch_directory scratch;
  std::wstring launcher;  // the launcher's path
  std::wstring temp;      // its temp folder
  process_options options;

  // `options` with the launcher as the program, given these arguments
  // after its own path.
  process_options options_for(const std::vector<std::wstring>& arguments) const;
  process_result run(const std::vector<std::wstring>& arguments = {});
  // The one target directory the run left in `temp`, or empty.
  std::wstring target_directory() const;

 private:
  void prepare(const std::optional<bytes>& resource, const std::wstring& image);
};

// What the probe child's "own" mode wrote into `signals`: the directory it
// ran from, and what it read from its file there.
struct child_view {
  std::wstring directory;
  std::string content;
};
child_view read_child_view(const std::wstring& signals);

// Whether a run failed only because Wine could not start the launcher's
// child (ERROR_INTERNAL_ERROR, seen now and then in some thousands of starts
// under Wine, never on Windows): the launcher then reports it as it must,
// and a test of something else may run that case again.
bool is_wine_start_failure(const process_result& result);

// A path as the launcher's messages show it: units above 255 as "?".
std::string as_message_text(const std::wstring& path);

// FormatMessageA's text for `code` as the launcher's text-mode stream
// writes it.
std::string system_text_as_written(DWORD code);

