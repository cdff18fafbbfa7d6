#pragma once
#include <cstddef>

// Appends the folder that the shell knows by `folder_id` (a CSIDL value) after
// the text in `output`. False, with `output` unchanged, when the shell does
// not give the folder; a folder that does not fit ends the run.
bool append_shell_folder(wchar_t* output, int folder_id, size_t capacity);
