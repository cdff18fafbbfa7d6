#pragma once
#include <windows.h>
#include <winternl.h>

// The two ways the launcher opens through ntdll, and what an opened handle
// shows of itself, written once.

// Opens (or, by `disposition`, makes) the file or directory at `path`,
// through its native form, with `descriptor` for what it makes. The status
// of the call; a path that cannot be made native is "path not found". On
// the main thread only.
NTSTATUS open_native_path(const wchar_t* path, ACCESS_MASK access, ULONG sharing, ULONG disposition, ULONG options,
                          PSECURITY_DESCRIPTOR descriptor, HANDLE& opened);

// Opens an entry a listing of `parent` gave, relative to `parent`'s handle,
// never what a reparse point leads to: no path is looked up again, so
// renaming the levels above changes nothing. Null when it cannot be opened.
HANDLE open_listed_entry(HANDLE parent, const FILE_DIRECTORY_INFORMATION& entry, ACCESS_MASK access, ULONG options);

// The attributes the handle itself shows (a reparse point opened as one
// shows FILE_ATTRIBUTE_REPARSE_POINT); INVALID_FILE_ATTRIBUTES when it shows
// nothing.
DWORD handle_attributes(HANDLE opened);
