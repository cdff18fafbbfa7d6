#pragma once
#include <windows.h>

#include <string>

// Whether the tests run under Wine, which ntdll tells by an export Windows
// does not have: for the checks whose outcome Wine fixes otherwise than
// Windows (each says which and why).
inline bool runs_under_wine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// The system's temp folder, where an elevated run goes when its own temp
// folder's volume keeps no descriptors.
inline std::wstring system_temp_folder() {
  wchar_t windows[MAX_PATH];
  const UINT length = GetSystemWindowsDirectoryW(windows, MAX_PATH);
  return std::wstring(windows, length) + L"\\Temp";
}
