#pragma once
#include <string>
#include <vector>

// A fresh directory for one test, in the test process's session directory
// or else under %FELDRO_TEST_SCRATCH% (set by the test run to a place outside
// the source and build trees) or the temp folder; removed with everything in
// it at the end, links not followed.
class scratch_directory {
 public:
  scratch_directory();
  ~scratch_directory();
  scratch_directory(const scratch_directory&) = delete;
  scratch_directory& operator=(const scratch_directory&) = delete;

  const std::wstring& path() const { return path_; }
  // path() + "\" + relative
  std::wstring operator/(const std::wstring& relative) const { return path_ + L"\\" + relative; }
  // Makes path() + "\" + relative, with the directories above it.
  std::wstring make_directory(const std::wstring& relative) const;

 private:
  std::wstring path_;
};

// The directory that holds the scratch directories of a test process and of
// the death-test processes it starts, which inherit it through the
// environment: they end inside the test and leave theirs behind, so the
// session that made it removes it with all they left.
class scratch_session {
 public:
  scratch_session();
  ~scratch_session();
  scratch_session(const scratch_session&) = delete;
  scratch_session& operator=(const scratch_session&) = delete;

 private:
  std::wstring path_;  // empty in a process that inherited its session
};

// Removes the directory `path` with everything in it, through the
// launcher's own removal of a held tree. A tree that is itself a link is not
// entered. Reports nothing.
void remove_directory_tree(const std::wstring& path);

// Whole-file helpers for fixtures.
void write_file(const std::wstring& path, const std::string& content);
std::string read_file(const std::wstring& path);
bool file_exists(const std::wstring& path);
bool directory_exists(const std::wstring& path);
// Names in a directory, sorted; "." and ".." left out.
std::vector<std::wstring> directory_names(const std::wstring& path);
// The same names joined by spaces.
std::wstring list_directory(const std::wstring& path);

// Waits up to `milliseconds` for something to stand at `path`.
bool wait_for_file(const std::wstring& path, int milliseconds = 20000);
// read_file() of a file another process has just renamed into place: under
// Wine it can for a moment refuse to be opened (sharing violation).
std::string read_file_when_free(const std::wstring& path);
