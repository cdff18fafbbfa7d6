#pragma once
#include <windows.h>

#include <cstdio>
#include <string>

// Makes a desktop of the name `name` the calling thread's, for a program
// started on it through `startup`: under Wine a new desktop takes the
// display of the process that makes it, whatever the default one has, so a
// test's own virtual display is the one the program draws on. False, with
// the reason printed, when the desktop cannot be made.
inline bool enter_own_desktop(const wchar_t* name, std::wstring& desktop_path, STARTUPINFOW& startup) {
  const HDESK desktop = CreateDesktopW(name, nullptr, nullptr, 0, GENERIC_ALL, nullptr);
  if (desktop == nullptr) {
    std::printf("cannot make a desktop: %lu\n", GetLastError());
    return false;
  }
  SetThreadDesktop(desktop);
  desktop_path = std::wstring(L"WinSta0\\") + name;
  startup.lpDesktop = desktop_path.data();
  return true;
}
