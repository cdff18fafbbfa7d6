#pragma once
#include <windows.h>

#include <filesystem>
#include <string>
#include <string_view>

// What the packer's Windows implementations share: paths as the system
// takes them, wide text, and the system's reasons, as strings of any length
// over the handle-based calls of handles/ that the launcher uses too.

// The verbatim form ("\\?\C:\dir\file", "\\?\UNC\server\share\file") of
// the full path: the system then takes it at any length, MAX_PATH or not.
// Made with GetFullPathNameW, so "/", "." and ".." are resolved as the
// system would; a verbatim or device path is kept as it is.
std::wstring system_path(const std::filesystem::path& path);

// The same path as the kernel names it ("\??\C:\..."), for the native calls.
std::wstring native_path(const std::filesystem::path& path);

// A path the system gave back in its verbatim form, as users write it.
std::wstring plain_path(std::wstring path);

std::wstring wide_text(std::string_view utf8);
std::string utf8_text(std::wstring_view wide);

// The system's reason for `code`, without its closing full stop and line
// end; "system error N" when it has none.
std::string windows_error_text(DWORD code);

// "what: reason", for a failed Win32 call (`code` from GetLastError) or a
// failed native call.
[[noreturn]] void throw_windows_error(const std::string& what, DWORD code);
[[noreturn]] void throw_native_error(const std::string& what, LONG status);
