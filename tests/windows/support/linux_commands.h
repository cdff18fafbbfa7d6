#pragma once
#include <string>

// Linux's own commands, run from the Windows side under Wine, for what the
// Windows calls cannot do there.

// A Linux symbolic link `link` to `target`, both on drive Z: (Wine's view of
// the root directory), made by Linux's own ln: under Wine the Windows calls
// make none.
void make_linux_link(const std::wstring& target, const std::wstring& link);

// Removes `path` and everything in it with Linux's own rm, which never
// follows a link: for what the Windows calls cannot remove under Wine (a
// Linux link, a file a leftover process still holds). Only paths on drive Z:.
void remove_with_linux_rm(const std::wstring& path);

// The same path on drive Z:, for a path on another of Wine's drives (such
// as C:, the prefix's own folder): Wine's wine_get_unix_file_name gives
// where it lies.
std::wstring on_drive_z(const std::wstring& path);
