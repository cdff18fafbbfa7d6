/*
 * Looks the shell's folder call up at run time and asks it before touching the caller's text, so a
 * missing procedure or a refused folder leaves that text as it was.
 */
#include "paths/shell_folder.h"

#include <windows.h>
#include <shlobj.h>

#include "base/system32.h"
#include "paths/wide_text.h"

bool append_shell_folder(wchar_t* output, int folder_id, size_t capacity) {
  using folder_path_call = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPWSTR);
  const auto folder_path = reinterpret_cast<folder_path_call>(system32_procedure(L"shell32.dll", "SHGetFolderPathW"));
  // SHGetFolderPathW writes at most MAX_PATH units.
  wchar_t folder[MAX_PATH] = {};
  if (folder_path == nullptr || folder_path(nullptr, folder_id, nullptr, SHGFP_TYPE_CURRENT, folder) != S_OK) {
    return false;
  }
  append_wide_text(output, folder, capacity);
  return true;
}
