#pragma once
#include <windows.h>
#include <winternl.h>

#include <cstddef>

// Opening files and directories through ntdll: relative to a directory's
// handle, so that no path is looked up again once its base folder is open.

inline constexpr ULONG share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

struct open_request {
  ACCESS_MASK access;                       // SYNCHRONIZE is added
  ULONG sharing;
  ULONG disposition;                        // FILE_OPEN, FILE_CREATE, FILE_OPEN_IF, ...
  ULONG options;                            // FILE_DIRECTORY_FILE, FILE_NON_DIRECTORY_FILE, ...
  PSECURITY_DESCRIPTOR descriptor = nullptr;  // for what it makes
};

// Opens, or by `request.disposition` makes, `name` (`units` units, one
// component or several separated by "\") in the directory `parent` itself:
// a reparse point there is opened as itself, never followed. An empty name
// opens `parent` again. The status of the call; `opened` is null unless it
// succeeded, and `created` (when given) tells whether it made the object.
NTSTATUS open_relative(HANDLE parent, const wchar_t* name, size_t units, const open_request& request,
                       HANDLE& opened, bool* created = nullptr);

// The same for terminated names.
NTSTATUS open_relative(HANDLE parent, const wchar_t* name, const open_request& request, HANDLE& opened,
                       bool* created = nullptr);

// Opens the object at `path`, a full path of any form, through its native
// form: for the base folders alone, which are resolved this once, links on
// the way followed. A path that cannot be made native is "path not found".
NTSTATUS open_path(const wchar_t* path, const open_request& request, HANDLE& opened);

// Opens an entry that a listing of `parent` gave, as itself; null when it
// cannot be opened.
HANDLE open_listed_entry(HANDLE parent, const FILE_DIRECTORY_INFORMATION& entry, ACCESS_MASK access, ULONG options);
