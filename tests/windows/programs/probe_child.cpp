// The child program of the tests: what it does is chosen by its first
// argument, and it reports what it sees in a form the tests compare exactly.
//   exit CODE            ends with CODE (decimal or 0x hex, all 32 bits)
//   args ARGUMENTS...    each argument after "args" as hex UTF-16 units, one per line
//   cmdline              its whole command line as hex UTF-16 units
//   env NAME...          NAME=VALUE (UTF-8) or NAME unset, one per line
//   cwd                  its current directory (UTF-8)
//   self                 its own path (UTF-8)
//   print TEXT           TEXT on standard output, "error" on standard error
//   echo-input           standard input copied to standard output
//   sleep MILLISECONDS   waits, then ends with 0
//   ignore-events        ignores console events, then waits like sleep
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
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

BOOL WINAPI ignore_event(DWORD) {
  return TRUE;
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
  if (mode == L"self") {
    wchar_t path[4096];
    GetModuleFileNameW(nullptr, path, 4096);
    write_out(utf8(path));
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
  if ((mode == L"sleep" || mode == L"ignore-events") && argc > 2) {
    if (mode == L"ignore-events") {
      SetConsoleCtrlHandler(ignore_event, TRUE);
    }
    Sleep(std::wcstoul(argv[2], nullptr, 0));
    return 0;
  }
  write_out("probe_child: unknown mode\n");
  return 100;
}
