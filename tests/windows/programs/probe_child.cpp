// The child program of the tests: what it does is chosen by its first
// argument, and it reports what it sees in a form the tests compare exactly.
//   exit CODE            ends with CODE (decimal or 0x hex, all 32 bits)
//   args ARGUMENTS...    each argument after "args" as hex UTF-16 units, one per line
//   read FILE            FILE's content on standard output (ends with 1 when
//                        it cannot be opened)
//   cmdline              its whole command line as hex UTF-16 units
//   env NAME...          NAME=VALUE (UTF-8) or NAME unset, one per line
//   cwd                  its current directory (UTF-8)
//   print TEXT           TEXT on standard output, "error" on standard error
//   echo-input           standard input copied to standard output
//   wait DIR MS CODE     writes DIR\started (its process id), waits MS or until
//                        DIR\stop exists, writes DIR\finished, ends with CODE
//   own NAME DIR MS CODE writes DIR\own (its own directory, a line break and
//                        the content of NAME in it), then waits as "wait" does
//   enter-own            makes its own directory its current directory and
//                        prints "entered: " and the names in it
//   litter               fills its own directory with what a clean-up must
//                        remove: read-only files, empty and deep directories
//   spawn-holder DIR NAME MS CODE
//                        starts a process that holds NAME of its own directory
//                        open for MS without sharing delete, waits until it
//                        does (DIR\holding; DIR\holder has its process id),
//                        ends with CODE
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <optional>
#include <string>

namespace {

void write_out(const std::string& text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

std::string utf8(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string result(size > 0 ? size - 1 : 0, '\0');
  if (size > 1) {
    WideCharToMultiByte(CP_UTF8, 0, text, -1, result.data(), size, nullptr, nullptr);
  }
  return result;
}

std::string hex_units(const wchar_t* text) {
  std::string result;
  for (; *text != 0; ++text) {
    char unit[8];
    std::snprintf(unit, sizeof unit, "%04x", static_cast<unsigned>(*text));
    result += unit;
  }
  return result;
}

std::wstring own_directory() {
  wchar_t path[4096];
  const DWORD length = GetModuleFileNameW(nullptr, path, 4096);
  std::wstring directory(path, length);
  return directory.substr(0, directory.rfind(L'\\'));
}

bool exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Written under another name and then renamed, so that a test that sees
// the file sees all of it.
void write_file(const std::wstring& path, const std::string& content) {
  const std::wstring partial = path + L".partial";
  const HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
  CloseHandle(file);
  MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

int wait_for_stop(const std::wstring& directory, DWORD milliseconds, int code) {
  write_file(directory + L"\\started", std::to_string(GetCurrentProcessId()));
  const ULONGLONG end = GetTickCount64() + milliseconds;
  while (GetTickCount64() < end && !exists(directory + L"\\stop")) {
    Sleep(10);
  }
  write_file(directory + L"\\finished", "");
  return code;
}

// The file's content; nothing when it cannot be opened.
std::optional<std::string> read_file(const std::wstring& path) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return std::nullopt;
  }
  std::string content;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    content.append(buffer, got);
  }
  CloseHandle(file);
  return content;
}

int report_own_file(const std::wstring& name, const std::wstring& directory, DWORD milliseconds, int code) {
  const std::wstring own = own_directory();
  const std::string content = read_file(own + L"\\" + name).value_or("");
  write_file(directory + L"\\own", utf8(own.c_str()) + "\n" + content);
  return wait_for_stop(directory, milliseconds, code);
}

int enter_own() {
  const std::wstring own = own_directory();
  if (!SetCurrentDirectoryW(own.c_str())) {
    write_out("cannot enter: error " + std::to_string(GetLastError()));
    return 1;
  }
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(L"*", &found);
  if (search == INVALID_HANDLE_VALUE) {
    write_out("cannot list: error " + std::to_string(GetLastError()));
    return 1;
  }
  std::string names;
  do {
    const std::string name = utf8(found.cFileName);
    if (name != "." && name != "..") {
      names += (names.empty() ? "" : " ") + name;
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
  write_out("entered: " + names);
  return 0;
}

int litter() {
  const std::wstring own = own_directory();
  write_file(own + L"\\read-only.txt", "r");
  SetFileAttributesW((own + L"\\read-only.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  CreateDirectoryW((own + L"\\empty").c_str(), nullptr);
  CreateDirectoryW((own + L"\\empty\\inside").c_str(), nullptr);
  CreateDirectoryW((own + L"\\read-only-directory").c_str(), nullptr);
  SetFileAttributesW((own + L"\\read-only-directory").c_str(), FILE_ATTRIBUTE_READONLY);
  std::wstring deep = own;
  while (deep.size() < 1500) {
    deep += L"\\" + std::wstring(100, L'd');
    CreateDirectoryW(deep.c_str(), nullptr);
  }
  write_file(deep + L"\\bottom.txt", "deep");
  SetFileAttributesW((deep + L"\\bottom.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  return exists(deep + L"\\bottom.txt") ? 0 : 1;
}

int spawn_holder(const std::wstring& directory, const std::wstring& name, const std::wstring& milliseconds,
                 int code) {
  wchar_t self[4096];
  GetModuleFileNameW(nullptr, self, 4096);
  std::wstring line = L"probe hold \"" + own_directory() + L"\\" + name + L"\" \"" + directory + L"\" " +
                      milliseconds;
  // No handles of ours, standard ones included: the holder outlives the
  // launcher, whose pipes it would keep open.
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                      &process)) {
    return 101;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  while (!exists(directory + L"\\holding")) {
    Sleep(10);
  }
  return code;
}

int hold(const std::wstring& path, const std::wstring& directory, DWORD milliseconds) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
  write_file(directory + L"\\holder", std::to_string(GetCurrentProcessId()));
  write_file(directory + L"\\holding", file != INVALID_HANDLE_VALUE ? "held" : "not held");
  Sleep(milliseconds);
  CloseHandle(file);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"exit" && argc > 2) {
    return static_cast<int>(std::wcstoul(argv[2], nullptr, 0));
  }
  if (mode == L"args") {
    for (int index = 2; index < argc; ++index) {
      write_out(hex_units(argv[index]) + "\n");
    }
    return 0;
  }
  if (mode == L"read" && argc > 2) {
    const std::optional<std::string> content = read_file(argv[2]);
    write_out(content.value_or(""));
    return content ? 0 : 1;
  }
  if (mode == L"cmdline") {
    write_out(hex_units(GetCommandLineW()));
    return 0;
  }
  if (mode == L"env") {
    for (int index = 2; index < argc; ++index) {
      const wchar_t* value = _wgetenv(argv[index]);
      write_out(utf8(argv[index]) + (value != nullptr ? "=" + utf8(value) : std::string(" unset")) + "\n");
    }
    return 0;
  }
  if (mode == L"cwd") {
    wchar_t directory[4096];
    GetCurrentDirectoryW(4096, directory);
    write_out(utf8(directory));
    return 0;
  }
  if (mode == L"print" && argc > 2) {
    write_out(utf8(argv[2]));
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), "error", 5, &written, nullptr);
    return 0;
  }
  if (mode == L"echo-input") {
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) && got > 0) {
      write_out(std::string(buffer, got));
    }
    return 0;
  }
  if (mode == L"wait" && argc > 4) {
    return wait_for_stop(argv[2], std::wcstoul(argv[3], nullptr, 0), static_cast<int>(std::wcstoul(argv[4], nullptr, 0)));
  }
  if (mode == L"own" && argc > 5) {
    return report_own_file(argv[2], argv[3], std::wcstoul(argv[4], nullptr, 0),
                           static_cast<int>(std::wcstoul(argv[5], nullptr, 0)));
  }
  if (mode == L"enter-own") {
    return enter_own();
  }
  if (mode == L"litter") {
    return litter();
  }
  if (mode == L"spawn-holder" && argc > 5) {
    return spawn_holder(argv[2], argv[3], argv[4], static_cast<int>(std::wcstoul(argv[5], nullptr, 0)));
  }
  if (mode == L"hold" && argc > 4) {
    return hold(argv[2], argv[3], std::wcstoul(argv[4], nullptr, 0));
  }
  write_out("probe_child: unknown mode\n");
  return 100;
}
