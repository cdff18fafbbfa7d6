#include "child/started_image.h"

#include <cwchar>

#include "handles/open.h"
#include "handles/verbatim_path.h"

HANDLE hold_program_file(HANDLE folder, const wchar_t* program) {
  wchar_t name[path_capacity] = {};
  const size_t units = std::wcslen(program);
  if (units >= path_capacity) {
    return nullptr;
  }
  for (size_t index = 0; index < units; ++index) {
    name[index] = program[index] == L'/' ? L'\\' : program[index];
  }
  HANDLE file = nullptr;
  open_relative(folder, name, units, {FILE_READ_DATA | FILE_READ_ATTRIBUTES, FILE_SHARE_READ, FILE_OPEN,
                                      FILE_NON_DIRECTORY_FILE},
                file);
  return file;
}

bool started_image_is(HANDLE process, const handle_identity& expected) {
  wchar_t image_path[verbatim_path_capacity];
  DWORD length = verbatim_path_capacity;
  if (!QueryFullProcessImageNameW(process, 0, image_path, &length)) {
    return false;
  }
  HANDLE image = nullptr;
  if (!NT_SUCCESS(open_path(image_path, {FILE_READ_ATTRIBUTES, share_all, FILE_OPEN, FILE_NON_DIRECTORY_FILE},
                            image))) {
    return false;
  }
  handle_identity found;
  const bool same = read_identity(image, found) && same_identity(found, expected);
  CloseHandle(image);
  return same;
}
