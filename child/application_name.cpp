#include "child/application_name.h"

#include <cwchar>

#include "handles/verbatim_path.h"
#include "paths/wide_text.h"

namespace {

wchar_t verbatim_path[verbatim_path_capacity];
wchar_t plain_path[verbatim_path_capacity];

}  // namespace

const wchar_t* child_application_name(const wchar_t* child_path) {
  if (wide_text_length(child_path, path_capacity) < MAX_PATH || is_verbatim_or_device_path(child_path) ||
      !make_verbatim_path(child_path, verbatim_path, verbatim_path_capacity)) {
    return child_path;
  }
  return verbatim_path;
}

// A verbatim path takes "\" alone between levels; an entry's name may
// separate them by "/" too.
const wchar_t* held_program_path(HANDLE folder, const wchar_t* program, const wchar_t* shown_path) {
  const DWORD length = GetFinalPathNameByHandleW(folder, verbatim_path, verbatim_path_capacity,
                                                 FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  size_t end = length;
  if (length == 0 || length >= verbatim_path_capacity ||
      !append_bounded(verbatim_path, end, L"\\", 1, verbatim_path_capacity) ||
      !append_bounded(verbatim_path, end, program, std::wcslen(program), verbatim_path_capacity)) {
    return child_application_name(shown_path);
  }
  for (size_t index = length; index < end; ++index) {
    verbatim_path[index] = verbatim_path[index] == L'/' ? L'\\' : verbatim_path[index];
  }
  // The prefix is dropped for a path short enough without it: the child
  // then sees its path as users write it.
  std::wmemcpy(plain_path, verbatim_path, end + 1);
  drop_verbatim_prefix(plain_path);
  if (std::wcslen(plain_path) < MAX_PATH) {
    return plain_path;
  }
  return verbatim_path;
}
