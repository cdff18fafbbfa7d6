/*
 * Builds launchers for the tests to run and turns what a run leaves behind into values a test can
 * compare. make_launcher copies a prebuilt test program, then edits its block of built-in texts,
 * then its resources. launcher_run puts such a copy in a scratch directory with separate temp and
 * work folders, and each run starts from a copy of the stored options. The remaining functions put
 * paths, system codes and child output into the form in which the launcher prints them or the
 * child writes them.
 */
#include "tests/windows/support/launcher_fixture.h"

#include <windows.h>

#include <iterator>
#include <stdexcept>

#include "base/built_in_texts_layout.h"

namespace layout = built_in_texts_layout;

std::wstring test_program(const std::wstring& file_name) {
  wchar_t self[4096];
  const DWORD length = GetModuleFileNameW(nullptr, self, 4096);
  std::wstring directory(self, length);
  // For C:\t\a.exe, rfind gives 4 and the first 5 units, C:\t\, are kept. Without any backslash
  // npos + 1 wraps to 0, which leaves the bare file name.
  return directory.substr(0, directory.rfind(L'\\') + 1) + file_name;
}

std::string read_test_program(const std::wstring& file_name) {
  return read_file(test_program(file_name));
}

void make_launcher(const std::wstring& path, const std::optional<bytes>& resource,
                   const std::wstring& stream_digest, const std::wstring& launcher_image) {
  if (!CopyFileW(test_program(launcher_image).c_str(), path.c_str(), FALSE)) {
    throw std::runtime_error("cannot copy the test launcher");
  }
  // The digest goes in before the resource, so the search for the marker does not run over the
  // data attached below.
  if (!stream_digest.empty()) {
    std::string image = read_file(path);
    const std::string marker(std::begin(layout::marker), std::end(layout::marker));
    const size_t block = image.find(marker);
    // The digest must be shorter than its field, which leaves at least one unit after it: 16
    // digits need a field of 17 or more.
    if (block == std::string::npos || stream_digest.size() >= layout::stream_digest_units) {
      throw std::runtime_error("no room for the stream's digest");
    }
    // The field holds two-byte units, low byte first: digit 3 goes to bytes 6 and 7 of the field.
    // The cast keeps the low byte only, so the digits must be ASCII.
    for (size_t index = 0; index < stream_digest.size(); ++index) {
      image[block + layout::stream_digest_offset + 2 * index] = static_cast<char>(stream_digest[index]);
      image[block + layout::stream_digest_offset + 2 * index + 1] = 0;
    }
    write_file(path, image);
  }
  if (!resource) {
    return;
  }
  const HANDLE update = BeginUpdateResourceW(path.c_str(), FALSE);
  // UpdateResourceW only records the change; EndUpdateResourceW with FALSE writes it to the file,
  // so its result counts as well.
  const bool updated =
      update != nullptr &&
      UpdateResourceW(update, RT_RCDATA, MAKEINTRESOURCEW(27), MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL),
                      const_cast<unsigned char*>(resource->data()), static_cast<DWORD>(resource->size())) &&
      EndUpdateResourceW(update, FALSE);
  if (!updated) {
    throw std::runtime_error("cannot give the test launcher its attached data");
  }
}

launcher_run::launcher_run(const bytes& resource, const std::wstring& image) {
  prepare(resource, image);
}

launcher_run::launcher_run() {
  prepare(std::nullopt, test_launcher_image);
}

// The work folder is kept apart from temp, so that files dropped in the current directory are not
// taken for a target directory. Both TEMP and TMP are set because Windows looks at TMP first.
void launcher_run::prepare(const std::optional<bytes>& resource, const std::wstring& image) {
  launcher = scratch / L"launcher.exe";
  make_launcher(launcher, resource, L"", image);
  temp = scratch.make_directory(L"temp");
  options.current_directory = scratch.make_directory(L"work");
  options.environment = {{L"TEMP", temp}, {L"TMP", temp}};
}

process_options launcher_run::options_for(const std::vector<std::wstring>& arguments) const {
  std::vector<std::wstring> line = {launcher};
  line.insert(line.end(), arguments.begin(), arguments.end());
  process_options started = options;
  started.application = launcher;
  started.command_line = quote_command_line(line);
  return started;
}

process_result launcher_run::run(const std::vector<std::wstring>& arguments) {
  return run_process(options_for(arguments));
}

std::wstring launcher_run::target_directory() const {
  const std::wstring names = list_directory(temp);
  // A space counts as the separator between two names: "a" gives temp\a, while "a b" throws.
  if (names.find(L' ') != std::wstring::npos) {
    throw std::runtime_error("the run left several directories in its temp folder");
  }
  return names.empty() ? names : temp + L"\\" + names;
}

std::string as_message_text(const std::wstring& path) {
  std::string text;
  for (wchar_t unit : path) {
    text += unit < 256 ? static_cast<char>(unit) : '?';
  }
  return text;
}

std::string failed_to_open(const std::wstring& path) {
  return open_failure + as_message_text(path) + "' for writing.\r\n";
}

child_view read_child_view(const std::wstring& signals) {
  const std::string text = read_file_when_free(signals + L"\\own");
  const size_t line_end = text.find('\n');
  child_view view;
  for (char unit : text.substr(0, line_end)) {
    // Going through unsigned char keeps byte 0xE9 as unit 0x00E9, where a signed char would give
    // 0xFFE9. Without a line break, the whole text is the directory and the content is empty.
    view.directory += static_cast<wchar_t>(static_cast<unsigned char>(unit));
  }
  view.content = line_end == std::string::npos ? "" : text.substr(line_end + 1);
  return view;
}

bool is_wine_start_failure(const process_result& result) {
  // The closing bracket is part of the match, so a longer code that begins with 1359 does not
  // count.
  return result.exit_code == launcher_failed && result.error.rfind(launch_failure + std::string("1359]"), 0) == 0;
}

std::string system_text_as_written(DWORD code) {
  char* text = nullptr;
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                 nullptr, code, 1033, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string written;
  // A line break that is already "\r\n" comes out as "\r\r\n", since text mode adds its own "\r"
  // before each "\n". If the system has no text for the code, the pointer stays null and the
  // result is empty.
  for (const char* unit = text; unit != nullptr && *unit != 0; ++unit) {
    written += *unit == '\n' ? std::string("\r\n") : std::string(1, *unit);
  }
  LocalFree(text);
  return written;
}
