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

// The kind of computer the image in `file` (a handle with FILE_READ_DATA) is
// for, by its machine field, when that is not one that runs the launcher's
// own images: "ARM64", "32-bit ARM", "Itanium". Null for an x64 or x86 image,
// one of a machine this list lacks, and a file that is no image. For telling
// the user why Windows refused to start it.
const char* foreign_machine_name(HANDLE file);
