#pragma once
#include <windows.h>

#include "paths/wide_text.h"

// The target path of the first entry: the program to start. Empty until
// extraction reaches the first entry.
extern wchar_t child_executable_path[path_capacity];

// Writes every entry of the open attached data as a file under
// `target_directory`, which it makes first, privately, with the first entry,
// and leaves held in target_directory_handle (with `extra_access` beside
// what the clean-up needs). Returns at the empty name that ends the stream,
// once every file is closed; every failure ends the launcher, leaving what
// was written so far. Each change to the disk is a run step of its own;
// files are closed on a thread of their own. Each entry is noted in the
// cache record, when one is being made.
void extract_attached_files(const wchar_t* target_directory, ACCESS_MASK extra_access = 0);

// Closes the file that extraction was writing when its steps were stopped,
// and waits for those handed over to be closed, so that the clean-up can
// remove them. Only once steps are stopped.
void close_abandoned_files();
