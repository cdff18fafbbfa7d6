#pragma once
#include <cstddef>

inline constexpr size_t child_executable_path_capacity = 4096;

// The target path of the first entry: the program to start. Empty until
// extraction reaches the first entry.
extern wchar_t child_executable_path[child_executable_path_capacity];

// Whether extraction made the target directory. Anything that stood at its
// path before the run was refused, and is no one's to remove.
bool target_directory_is_ours();

// Writes every entry of the open attached data as a file under
// `target_directory`, which it makes first, privately, with the first entry.
// Returns at the empty name that ends the stream; every failure ends the
// launcher, leaving what was written so far.
void extract_attached_files(const wchar_t* target_directory);
