#include "child/application_name.h"

#include <windows.h>

#include "handles/verbatim_path.h"
#include "paths/wide_text.h"

namespace {

wchar_t verbatim_path[verbatim_path_capacity];

}  // namespace

const wchar_t* child_application_name(const wchar_t* child_path) {
  if (wide_text_length(child_path, path_capacity) < MAX_PATH || is_verbatim_or_device_path(child_path) ||
      !make_verbatim_path(child_path, verbatim_path, verbatim_path_capacity)) {
    return child_path;
  }
  return verbatim_path;
}
