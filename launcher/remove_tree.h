#pragma once

// Removes the directory `path` with everything in it, as far as the system
// lets it. A junction, symbolic link or other reparse point inside is
// removed itself and never entered, so nothing outside the tree is touched.
// Works with paths of any length and reports nothing. Keeps all its state on
// its own stack and heap, so clean-ups on several threads may overlap.
void remove_directory_tree(const wchar_t* path);
