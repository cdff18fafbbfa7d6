#pragma once
#include <windows.h>
#include <winternl.h>

#include <cstddef>

// Changes made through an open handle, never by looking a path up.

// Gives the object of `file` (opened with DELETE access) the name `name`
// (`units` units): relative to the directory `root`, or a native path when
// `root` is null. With `replace`, whatever has that name goes (a link
// itself, never what it leads to); without, the call fails with "name
// collision" if the name is taken. The status of the call.
NTSTATUS rename_open_file(HANDLE file, HANDLE root, const wchar_t* name, size_t units, bool replace);

using rename_call = NTSTATUS (*)(HANDLE file, HANDLE root, const wchar_t* name, size_t units, bool replace);

// rename_open_file without replacing, tried again while it fails for any
// reason but the name being taken, with a pause that doubles from 10 ms,
// for about `patience_ms` in all: a virus scanner that opens each file as
// it is closed keeps a directory from being renamed for a moment. The
// status of the last try. `rename` is rename_open_file but in the tests.
NTSTATUS rename_with_retries(HANDLE file, HANDLE root, const wchar_t* name, size_t units, DWORD patience_ms,
                             rename_call rename = rename_open_file);

// Marks the object of `opened` (opened with DELETE access) to go when its
// last handle closes, or takes the mark back. A read-only object refuses
// the plain mark: it is marked past its flag where the system can (Windows
// 10 1809 on), else its flag is cleared first when the handle may write
// attributes, but never the flag of a file with another name elsewhere (a
// hard link): attributes belong to the file, not to one name of it, so
// such a file keeps its names. A directory that still holds anything
// refuses the mark.
bool set_deletion_mark(HANDLE opened, bool marked);
