#pragma once
#include <string>

// Linux's own commands, run from the Windows side under Wine, for what the
// Windows calls cannot do there.

// Paths are Windows paths on any of Wine's drives (drive Z: is its view of
// the root directory).

// A Linux symbolic link `link` to `target`, made by Linux's own ln: under
// Wine the Windows calls make none.
void make_linux_link(const std::wstring& target, const std::wstring& link);

// Removes `path` and everything in it with Linux's own rm, which never
// follows a link: for what the Windows calls cannot remove under Wine (a
// Linux link, a file a leftover process still holds).
void remove_with_linux_rm(const std::wstring& path);

// Why a test that needs Linux's shell is skipped where there is none (on
// Windows itself).
inline constexpr char no_linux_shell[] = "makes its tree with Linux's shell, which only a run under Wine has";

// Runs `script` with Linux's /bin/sh in `directory`: for trees the Windows calls cannot make under Wine
// (deeper than its 4,096-byte paths) or make only slowly (many thousand
// entries). Throws when it fails.
void run_linux_shell(const std::wstring& directory, const std::wstring& script);

// The path as Linux names it: drive Z: is Wine's view of the root
// directory, and any other drive lies somewhere below it.
std::wstring linux_path(const std::wstring& path);

// The same path on drive Z:, for a path on another of Wine's drives (such
// as C:, the prefix's own folder): Wine's wine_get_unix_file_name gives
// where it lies.
std::wstring on_drive_z(const std::wstring& path);
