// Planted beside a program under the name of a DLL it loads: if the loader
// takes it, its loading leaves "<its own path>.loaded" beside it.
#include <windows.h>

#include <cwchar>

namespace {

constexpr size_t path_units = 32768;
wchar_t marker[path_units];

}  // namespace

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) {
    return TRUE;
  }
  const DWORD length = GetModuleFileNameW(self, marker, path_units - 16);
  if (length == 0 || length >= path_units - 16) {
    return TRUE;
  }
  std::wcscpy(marker + length, L".loaded");
  const HANDLE file = CreateFileW(marker, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
  }
  return TRUE;
}
