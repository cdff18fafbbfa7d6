#include "child/application_name.h"

#include <cwchar>

#include "paths/wide_text.h"

const wchar_t* child_application_name(const wchar_t* child_path, application_path& verbatim) {
  if (wide_text_length(child_path, path_capacity) < MAX_PATH || is_verbatim_or_device_path(child_path) ||
      !make_verbatim_path(child_path, verbatim, verbatim_path_capacity)) {
    return child_path;
  }
  return verbatim;
}

// A verbatim path takes "\" alone between levels; an entry's name may
// separate them by "/" too.
const wchar_t* held_program_path(HANDLE folder, const wchar_t* program, const wchar_t* shown_path,
                                 application_path& verbatim, application_path& plain) {
  const DWORD length = GetFinalPathNameByHandleW(folder, verbatim, verbatim_path_capacity,
                                                 FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  size_t end = length;
  if (length == 0 || length >= verbatim_path_capacity ||
      !append_bounded(verbatim, end, L"\\", 1, verbatim_path_capacity) ||
      !append_bounded(verbatim, end, program, std::wcslen(program), verbatim_path_capacity)) {
    return child_application_name(shown_path, verbatim);
  }
  for (size_t index = length; index < end; ++index) {
    verbatim[index] = verbatim[index] == L'/' ? L'\\' : verbatim[index];
  }
  // The prefix is dropped for a path short enough without it: the child
  // then sees its path as users write it.
  std::wmemcpy(plain, verbatim, end + 1);
  drop_verbatim_prefix(plain);
  if (std::wcslen(plain) < MAX_PATH) {
    return plain;
  }
  return verbatim;
}
