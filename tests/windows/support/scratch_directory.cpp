/*
 * Gives tests a directory of their own and removes it with its content, next to small helpers that
 * read, write and list files. scratch_root() picks the place: the session's directory from the
 * environment, else a configured folder, else the temp folder. A scratch_session made before the
 * first scratch_directory puts its own path in that environment variable, so later scratch
 * directories, in this process and in those that inherit its environment, land under it. Making,
 * reading and writing throw on failure, while removal stays silent.
 */
#include "tests/windows/support/scratch_directory.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <vector>

#include "handles/remove_tree.h"
#include "tests/windows/support/linux_commands.h"
#include "tests/windows/support/platform.h"
#include "tests/windows/support/system_events.h"

namespace {

constexpr wchar_t session_variable[] = L"FELDRO_TEST_SESSION";

// An unset variable, an empty one and one of 4096 units or more all come back as an empty string,
// which the callers take as not set.
std::wstring variable(const wchar_t* name) {
  wchar_t buffer[4096];
  const DWORD length = GetEnvironmentVariableW(name, buffer, 4096);
  return length > 0 && length < 4096 ? std::wstring(buffer) : std::wstring();
}

// Under Wine the Windows calls leave a Linux link, and a file that a process
// a test left running still holds; Linux removes those.
void remove_whole_tree(const std::wstring& path) {
  remove_directory_tree(path);
  if (directory_exists(path) && runs_under_wine()) {
    remove_with_linux_rm(path);
  }
}

std::wstring scratch_root() {
  const std::wstring session = variable(session_variable);
  if (!session.empty()) {
    return session;
  }
  std::wstring root = variable(L"FELDRO_TEST_SCRATCH");
  if (root.empty()) {
    wchar_t buffer[4096];
    const DWORD temp = GetTempPathW(4096, buffer);
    if (temp == 0 || temp >= 4096) {
      throw std::runtime_error("no temp folder");
    }
    root = buffer;
  }
  while (!root.empty() && root.back() == L'\\') {
    root.pop_back();
  }
  CreateDirectoryW(root.c_str(), nullptr);
  return root;
}

}  // namespace

void remove_directory_tree(const std::wstring& path) {
  const DWORD listed = GetFileAttributesW(path.c_str());
  if (listed == INVALID_FILE_ATTRIBUTES || (listed & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return;
  }
  // Without FILE_FLAG_BACKUP_SEMANTICS a directory cannot be opened. FILE_FLAG_OPEN_REPARSE_POINT
  // opens a link itself rather than its target, should one have taken the path since the check
  // above.
  const HANDLE tree = CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (tree == INVALID_HANDLE_VALUE) {
    return;
  }
  BY_HANDLE_FILE_INFORMATION identity = {};
  // The identity is read while the tree is still open, so that the removal by name below can be
  // held to this same directory. If emptying it fails, the directory is left standing.
  const bool emptied = remove_tree_contents(tree) && GetFileInformationByHandle(tree, &identity);
  CloseHandle(tree);
  const size_t last = path.find_last_of(L'\\');
  if (!emptied || last == std::wstring::npos) {
    return;
  }
  const HANDLE parent = CreateFileW(path.substr(0, last).c_str(), FILE_LIST_DIRECTORY | SYNCHRONIZE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (parent != INVALID_HANDLE_VALUE) {
    remove_directory_if_same(parent, path.substr(last + 1).c_str(), identity);
    CloseHandle(parent);
  }
}

scratch_directory::scratch_directory() {
  static std::atomic<unsigned> counter{0};
  const std::wstring root = scratch_root();
  for (int attempt = 0; attempt < 100; ++attempt) {
    // A name such as t4120-0-53211 joins process id, counter and clock. The atomic counter keeps
    // threads apart, the id keeps processes apart, and the clock helps against what an earlier
    // process with the same id left. CreateDirectoryW fails on an existing name, so the next
    // attempt takes the next number.
    path_ = root + L"\\t" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(counter++) + L"-" +
            std::to_wstring(GetTickCount64() % 100000);
    if (CreateDirectoryW(path_.c_str(), nullptr)) {
      return;
    }
  }
  throw std::runtime_error("cannot make a scratch directory");
}

scratch_directory::~scratch_directory() {
  remove_whole_tree(path_);
}

scratch_session::scratch_session() {
  // An inherited session stays its maker's: path_ remains empty and the destructor removes
  // nothing.
  if (!variable(session_variable).empty()) {
    return;
  }
  path_ = scratch_root() + L"\\s" + std::to_wstring(GetCurrentProcessId()) + L"-" +
          std::to_wstring(GetTickCount64() % 100000);
  if (!CreateDirectoryW(path_.c_str(), nullptr)) {
    throw std::runtime_error("cannot make the scratch session's directory");
  }
  SetEnvironmentVariableW(session_variable, path_.c_str());
}

scratch_session::~scratch_session() {
  if (!path_.empty()) {
    remove_whole_tree(path_);
  }
}

std::wstring scratch_directory::make_directory(const std::wstring& relative) const {
  std::wstring path = path_;
  size_t start = 0;
  while (start <= relative.size()) {
    // After the last backslash find() gives npos and min() turns it into the size, so a\b yields
    // end 1, then end 3, and start 4 stops the loop. A level that exists already makes
    // CreateDirectoryW fail without harm; the check after the loop decides.
    const size_t end = std::min(relative.find(L'\\', start), relative.size());
    path += L"\\" + relative.substr(start, end - start);
    CreateDirectoryW(path.c_str(), nullptr);
    start = end + 1;
  }
  if (!directory_exists(path)) {
    throw std::runtime_error("cannot make a directory in the scratch directory");
  }
  return path;
}

void write_file(const std::wstring& path, const std::string& content) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  const bool ok = file != INVALID_HANDLE_VALUE &&
                  WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
                  written == content.size();
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
  }
  if (!ok) {
    throw std::runtime_error("cannot write a fixture file");
  }
}

std::string read_file(const std::wstring& path) {
  const HANDLE file =
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    throw std::runtime_error("cannot read a file the test expects (error " + std::to_string(GetLastError()) + ")");
  }
  std::string content;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    content.append(buffer, got);
  }
  CloseHandle(file);
  return content;
}

bool file_exists(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool directory_exists(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::vector<std::wstring> directory_names(const std::wstring& path) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name != L"." && name != L"..") {
        names.push_back(name);
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  // The order is by code unit, so B comes before a. A directory that cannot be searched gives an
  // empty list.
  std::sort(names.begin(), names.end());
  return names;
}

std::wstring list_directory(const std::wstring& path) {
  std::wstring joined;
  for (const std::wstring& name : directory_names(path)) {
    joined += (joined.empty() ? L"" : L" ") + name;
  }
  return joined;
}

bool wait_for_file(const std::wstring& path, int milliseconds) {
  // The sleeps are counted, not the clock, so the wait can run longer than asked; with zero it
  // returns false without looking.
  for (int waited = 0; waited < milliseconds; waited += 10) {
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
      return true;
    }
    Sleep(10);
  }
  return false;
}

std::string read_file_when_free(const std::wstring& path) {
  for (int attempt = 0;; ++attempt) {
    try {
      return read_file(path);
    } catch (const std::runtime_error&) {
      // After 201 tries with 200 sleeps between them, about two seconds or more, the last error
      // goes on to the caller. A file that never appears takes just as long.
      if (attempt == 200) {
        throw;
      }
      Sleep(10);
    }
  }
}
