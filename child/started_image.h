#pragma once
#include <windows.h>

#include "handles/facts.h"

// Opens the entry `program` of the held directory `folder` for reading
// alone and shares nothing but reading, so that while the handle is open
// nobody can change, replace or rename the file; the system can still
// start it. Null when it cannot be opened.
HANDLE hold_program_file(HANDLE folder, const wchar_t* program);

// Whether the image that the system mapped for the suspended `process` is
// the file of `expected`: same volume, same file id. A program started by a
// path that someone re-pointed on the way is some other file.
bool started_image_is(HANDLE process, const handle_identity& expected);
