#pragma once
#include <string>

// The links an attacker makes, made as each platform allows: under Wine,
// which makes none through the Windows calls, a Linux symbolic link (Linux's
// own ln); on Windows a junction to a directory, a symbolic link to a file.
// Paths are Windows paths; under Wine any of its drives.

// A link at `link` (which must not exist) to the existing `target`.
// Throws when it cannot be made.
void make_link(const std::wstring& target, const std::wstring& link);

// Re-points the junction `link` at the directory `target` in one step, as
// an attacker may (Windows only: under Wine the links are Linux's).
void repoint_junction(const std::wstring& link, const std::wstring& target);

// Removes `path`, a link or a tree, never following a link in it. Under Wine
// Linux's rm does it, which also removes what the Windows calls cannot there
// (a Linux link, a file a leftover process still holds).
void remove_without_following(const std::wstring& path);

// Whether a link to a file can be made here: always under Wine; on Windows
// a symbolic link needs an elevated run or developer mode.
bool can_link_to_files();
inline constexpr char no_file_links[] = "a symbolic link to a file needs an elevated run or developer mode";
