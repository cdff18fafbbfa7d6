// run_measured COMMAND LINE...: starts the command (with FELDRO_BENCH_TEMP,
// when set, as its temp folder, and with FELDRO_BENCH_DESKTOP set, on a
// desktop of that name of its own, which under Wine has the display that
// run_measured has), waits for it and prints
// one line "seconds=S exit=E start_counter=N counter_frequency=F". The time runs from just before
// CreateProcessW to the end of the wait; the counter is the performance
// counter's value at the start, for programs that report their own moments.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "tests/windows/programs/own_desktop.h"

namespace {

// The rest of this program's own command line, as it was written.
const wchar_t* command_after_program_name() {
  const wchar_t* line = GetCommandLineW();
  bool quoted = false;
  for (; *line != 0 && (quoted || (*line != L' ' && *line != L'\t')); ++line) {
    if (*line == L'"') {
      quoted = !quoted;
    }
  }
  while (*line == L' ' || *line == L'\t') {
    ++line;
  }
  return line;
}

}  // namespace

int wmain() {
  std::wstring command = command_after_program_name();
  if (command.empty()) {
    std::fputs("usage: run_measured COMMAND [ARGUMENTS]\n", stderr);
    return 2;
  }
  // The program's temp folder, when FELDRO_BENCH_TEMP names one: Wine takes
  // TEMP and TMP from its registry, not from Linux's environment.
  wchar_t temp[32768];
  const DWORD temp_length = GetEnvironmentVariableW(L"FELDRO_BENCH_TEMP", temp, 32768);
  if (temp_length > 0 && temp_length < 32768) {
    SetEnvironmentVariableW(L"TEMP", temp);
    SetEnvironmentVariableW(L"TMP", temp);
  }
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  wchar_t desktop_name[64];
  std::wstring desktop;
  const DWORD desktop_length = GetEnvironmentVariableW(L"FELDRO_BENCH_DESKTOP", desktop_name, 64);
  if (desktop_length > 0 && desktop_length < 64 && !enter_own_desktop(desktop_name, desktop, startup)) {
    return 2;
  }
  PROCESS_INFORMATION process = {};
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
    std::fprintf(stderr, "run_measured: cannot start %ls: error %lu\n", command.c_str(), GetLastError());
    return 2;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  QueryPerformanceCounter(&end);
  DWORD exit_code = 0;
  GetExitCodeProcess(process.hProcess, &exit_code);
  std::fflush(stdout);
  std::printf("seconds=%.3f exit=%lu start_counter=%lld counter_frequency=%lld\n",
              static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart),
              exit_code, static_cast<long long>(start.QuadPart), static_cast<long long>(frequency.QuadPart));
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return 0;
}
