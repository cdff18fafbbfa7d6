#pragma once
#include <cstddef>

#include "text/bounded_text.h"

// A path of path_capacity units grows by the "\\?\UNC\" prefix at most.
inline constexpr size_t verbatim_path_capacity = path_capacity + 8;

// Whether `path` is already verbatim ("\\?\") or names a device ("\\.\").
bool is_verbatim_or_device_path(const wchar_t* path);

// The verbatim form of a path, "\\?\" before the full path ("\\?\UNC\" for
// "\\server\share"): the system then takes it at any length and without
// normalising it, so it is made from the full path, "/" made "\" and "." and
// ".." resolved. A path already verbatim or of a device is copied as it is.
// False, with `output` empty, when the path cannot be made full or the
// result does not fit `capacity` units (terminator included).
bool make_verbatim_path(const wchar_t* path, wchar_t* output, size_t capacity);

// The same path as the kernel names it ("\??\C:\..."), for the native calls.
bool make_native_path(const wchar_t* path, wchar_t* output, size_t capacity);

// A verbatim path as users write it: "\\?\C:\a" as "C:\a", "\\?\UNC\s\h"
// as "\\s\h", in place; any other path is left as it is.
void drop_verbatim_prefix(wchar_t* path);
