#include "paths/shell_folder.h"

#include <windows.h>
#include <shlobj.h>

#include "paths/wide_text.h"

bool append_shell_folder(wchar_t* output, int folder_id, size_t capacity) {
  wchar_t folder[MAX_PATH] = {};
  if (SHGetFolderPathW(nullptr, folder_id, nullptr, SHGFP_TYPE_CURRENT, folder) != S_OK) {
    return false;
  }
  append_wide_text(output, folder, capacity);
  return true;
}
