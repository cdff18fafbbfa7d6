#pragma once
#include <windows.h>

#include <cstddef>

// What a handle, or its directory's listing, tells of an object.

// The attributes the handle itself shows (a reparse point opened as itself
// shows FILE_ATTRIBUTE_REPARSE_POINT); INVALID_FILE_ATTRIBUTES when it
// shows nothing.
DWORD handle_attributes(HANDLE opened);

inline bool shows_reparse_point(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Attributes that are known, of a directory, and of no reparse point.
inline bool is_plain_directory(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

// The attributes that a listing of `parent` gives `name` (`units` units, one
// component); INVALID_FILE_ATTRIBUTES when it lists no such entry. Wine opens
// what a Linux link leads to even when asked for the link itself, so there
// only the listing shows such a link. A directory handle takes a name to look
// for in its first query alone, so `parent` is opened again for it.
DWORD listed_attributes(HANDLE parent, const wchar_t* name, size_t units);

// Whether `opened`, the entry `name` of `parent`, is a plain directory by its
// own handle and by the listing of `parent`: never a junction, symbolic link
// or other reparse point, on Windows or under Wine.
bool is_plain_directory_entry(HANDLE parent, const wchar_t* name, size_t units, HANDLE opened);

// Which object a handle is open on, on which volume.
struct handle_identity {
  DWORD volume = 0;
  ULONGLONG index = 0;
};
bool read_identity(HANDLE opened, handle_identity& identity);
inline bool same_identity(const handle_identity& left, const handle_identity& right) {
  return left.volume == right.volume && left.index == right.index;
}

// Whether the object of `opened` lies on a local volume whose file system
// keeps security descriptors (FILE_PERSISTENT_ACLS): elsewhere (FAT, exFAT,
// many network shares) a descriptor given at creation is dropped without a
// word, and a descriptor read back proves nothing.
bool keeps_security_descriptors(HANDLE opened);
