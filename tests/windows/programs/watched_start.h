#pragma once
#include <windows.h>

#include <string>

// What the helpers that start a packed program and watch it share: the
// temp folder they give it, and its command line from their own arguments.

inline void use_temp_folder(const wchar_t* folder) {
  SetEnvironmentVariableW(L"TEMP", folder);
  SetEnvironmentVariableW(L"TMP", folder);
}

// argv[first], argv[first + 1], ... each in double quotes, one space apart.
inline std::wstring quoted_command_line(int argc, wchar_t** argv, int first) {
  std::wstring command_line;
  for (int index = first; index < argc; ++index) {
    command_line += (index > first ? L" \"" : L"\"") + std::wstring(argv[index]) + L"\"";
  }
  return command_line;
}
