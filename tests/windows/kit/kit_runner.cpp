// Runs the Windows-side test programs that lie beside it (every
// *_tests.exe), each test in a process of its own as the suite's own run
// does, and prints a line per test and a summary. Written in C++ rather
// than in cmd or PowerShell: it has to count, time out a hung test and
// read GoogleTest's output, and it has to run under Wine too, which has
// cmd but no PowerShell.
//
//   kit_runner [--filter PATTERN] [--list] [--timeout SECONDS]
//
// PATTERN is a GoogleTest filter (such as "-*AtScale*"). Exit status: 0 when
// every test passed or was skipped, 1 when one failed, 2 when none ran.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct options {
  std::wstring filter = L"*";
  bool list_only = false;
  DWORD timeout_ms = 300000;
};

struct outcome {
  enum kind { passed, failed, skipped } result;
  std::string detail;  // a skip's reason, or a failure's output
  double seconds;
};

std::wstring own_folder() {
  std::vector<wchar_t> path(32768);
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  std::wstring folder(path.data(), length);
  return folder.substr(0, folder.find_last_of(L'\\'));
}

std::string narrow(const std::wstring& text) {
  std::string result;
  for (const wchar_t unit : text) {
    result += unit < 0x80 ? static_cast<char>(unit) : '?';
  }
  return result;
}

std::wstring quoted(const std::wstring& argument) {
  return L"\"" + argument + L"\"";
}

// Runs `command_line` with its standard output and error in one temporary
// file; returns the exit code (or nothing after `timeout_ms`, the program
// then stopped) and the output.
bool run(const std::wstring& program, const std::wstring& command_line, DWORD timeout_ms, DWORD& exit_code,
         std::string& output) {
  wchar_t temp[MAX_PATH + 1];
  wchar_t file_name[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, temp);
  GetTempFileNameW(temp, L"kit", 0, file_name);
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  const HANDLE file = CreateFileW(file_name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
                                  nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    output = "cannot make a file for the test's output";
    return false;
  }
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = file;
  startup.hStdError = file;
  PROCESS_INFORMATION information = {};
  std::wstring line = command_line;
  bool ended = false;
  // Under load Wine now and then fails to start a program at all; the test
  // has not run then, and it is started again, a few times, saying so.
  BOOL started = FALSE;
  DWORD start_error = ERROR_SUCCESS;
  for (int attempt = 0; attempt < 5 && !started; ++attempt) {
    if (attempt > 0) {
      std::printf("note     starting %s failed (error %lu); starting it again\n", narrow(program).c_str(),
                  static_cast<unsigned long>(start_error));
      Sleep(100);
    }
    started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                             &information);
    start_error = started ? ERROR_SUCCESS : GetLastError();
  }
  if (started) {
    ended = WaitForSingleObject(information.hProcess, timeout_ms) == WAIT_OBJECT_0;
    if (!ended) {
      TerminateProcess(information.hProcess, 1);
      WaitForSingleObject(information.hProcess, INFINITE);
    }
    GetExitCodeProcess(information.hProcess, &exit_code);
    CloseHandle(information.hThread);
    CloseHandle(information.hProcess);
  } else {
    output = "cannot start " + narrow(program) + " (error " + std::to_string(start_error) + ")\n";
    CloseHandle(file);
    return false;
  }
  output.clear();
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  char buffer[65536];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) {
    output.append(buffer, read);
  }
  // A program's text-mode output ends its lines with "\r\n".
  output.erase(std::remove(output.begin(), output.end(), '\r'), output.end());
  CloseHandle(file);
  if (!ended) {
    output += "\n(stopped after " + std::to_string(timeout_ms / 1000) + " s)\n";
  }
  return ended;
}

// The tests a program has, as GoogleTest lists them: "Suite." lines, then
// a line per test indented by two spaces (a parameter's value after "#").
// A program that cannot list them sets `listed` false.
std::vector<std::string> list_tests(const std::wstring& program, const options& chosen, bool& listed) {
  DWORD code = 0;
  std::string listing;
  std::vector<std::string> tests;
  if (!run(program, quoted(program) + L" --gtest_list_tests " + quoted(L"--gtest_filter=" + chosen.filter),
           chosen.timeout_ms, code, listing) ||
      code != 0) {
    std::printf("FAILED   cannot list the tests of %s:\n%s\n", narrow(program).c_str(), listing.c_str());
    listed = false;
    return tests;
  }
  listed = true;
  std::string suite;
  size_t start = 0;
  while (start < listing.size()) {
    size_t end = listing.find('\n', start);
    end = end == std::string::npos ? listing.size() : end;
    std::string line = listing.substr(start, end - start);
    start = end + 1;
    line.erase(std::find(line.begin(), line.end(), '#'), line.end());
    while (!line.empty() && line.back() == ' ') {
      line.pop_back();
    }
    if (line.empty()) {
      continue;
    }
    if (line[0] != ' ') {
      suite = line;
    } else if (!suite.empty()) {
      tests.push_back(suite + line.substr(line.find_first_not_of(' ')));
    }
  }
  return tests;
}

// What GoogleTest printed for a skip: the lines after "Skipped" up to its
// "[  SKIPPED ]" line.
std::string skip_reason(const std::string& output) {
  const size_t marker = output.find(": Skipped\n");
  const size_t end = output.find("[  SKIPPED ]");
  if (marker == std::string::npos || end == std::string::npos || end < marker) {
    return "(no reason given)";
  }
  std::string reason = output.substr(marker + 10, end - marker - 10);
  std::replace(reason.begin(), reason.end(), '\n', ' ');
  while (!reason.empty() && reason.back() == ' ') {
    reason.pop_back();
  }
  return reason.empty() ? "(no reason given)" : reason;
}

outcome run_test(const std::wstring& program, const std::string& test, const options& chosen) {
  LARGE_INTEGER frequency;
  LARGE_INTEGER began;
  LARGE_INTEGER finished;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&began);
  DWORD code = 1;
  std::string output;
  const bool ended = run(program,
                         quoted(program) + L" " +
                             quoted(L"--gtest_filter=" + std::wstring(test.begin(), test.end())) +
                             L" --gtest_also_run_disabled_tests",
                         chosen.timeout_ms, code, output);
  QueryPerformanceCounter(&finished);
  const double seconds = static_cast<double>(finished.QuadPart - began.QuadPart) / frequency.QuadPart;
  if (!ended || code != 0) {
    return {outcome::failed, output + "(exit code " + std::to_string(code) + ")\n", seconds};
  }
  if (output.find("[  SKIPPED ]") != std::string::npos) {
    return {outcome::skipped, skip_reason(output), seconds};
  }
  if (output.find("[  PASSED  ] 1 test") == std::string::npos) {
    return {outcome::failed, output + "(the test did not run)\n", seconds};
  }
  return {outcome::passed, "", seconds};
}

bool parse(int count, wchar_t** arguments, options& chosen) {
  for (int index = 1; index < count; ++index) {
    const std::wstring argument = arguments[index];
    if (argument == L"--list") {
      chosen.list_only = true;
    } else if (argument == L"--filter" && index + 1 < count) {
      chosen.filter = arguments[++index];
    } else if (argument == L"--timeout" && index + 1 < count) {
      chosen.timeout_ms = static_cast<DWORD>(std::wcstoul(arguments[++index], nullptr, 10)) * 1000;
    } else {
      return false;
    }
  }
  return chosen.timeout_ms > 0;
}

}  // namespace

int wmain(int count, wchar_t** arguments) {
  options chosen;
  if (!parse(count, arguments, chosen)) {
    std::printf("usage: run-tests [--filter PATTERN] [--list] [--timeout SECONDS]\n");
    return 2;
  }
  const std::wstring folder = own_folder();
  std::vector<std::wstring> programs;
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((folder + L"\\*_tests.exe").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      programs.push_back(folder + L"\\" + found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  std::sort(programs.begin(), programs.end());
  unsigned passed = 0;
  unsigned failed = 0;
  unsigned skipped = 0;
  for (const std::wstring& program : programs) {
    bool listed = false;
    const std::vector<std::string> tests = list_tests(program, chosen, listed);
    failed += listed ? 0 : 1;
    for (const std::string& test : tests) {
      if (chosen.list_only) {
        std::printf("%s\n", test.c_str());
        continue;
      }
      const outcome result = run_test(program, test, chosen);
      switch (result.result) {
        case outcome::passed:
          ++passed;
          std::printf("passed   %s (%.1f s)\n", test.c_str(), result.seconds);
          break;
        case outcome::skipped:
          ++skipped;
          std::printf("skipped  %s: %s\n", test.c_str(), result.detail.c_str());
          break;
        case outcome::failed:
          ++failed;
          std::printf("FAILED   %s (%.1f s)\n%s\n", test.c_str(), result.seconds, result.detail.c_str());
          break;
      }
      std::fflush(stdout);
    }
  }
  if (chosen.list_only) {
    return 0;
  }
  std::printf("%u skipped\n%u passed, %u failed\n", skipped, passed, failed);
  return failed > 0 ? 1 : passed + skipped == 0 ? 2 : 0;
}
