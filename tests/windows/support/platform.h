#pragma once
#include <windows.h>

// Whether the tests run under Wine, which ntdll tells by an export Windows
// does not have: for the checks whose outcome Wine fixes otherwise than
// Windows (each says which and why).
inline bool runs_under_wine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}
