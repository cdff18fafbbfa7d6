#pragma once
#include <windows.h>

#include <cstddef>

#include "cache/record.h"

// What a start makes of its build's folder once its record reads. The
// folder is listed through its handle and each directory below opened
// through the handle of the one above, so no name is looked up again.
// Names compare as the launcher compares them: A-Z the same as a-z, "/" the
// same as "\"; of entries with one name the last counts, as extraction
// leaves it.
enum class folder_fit {
  // Every file the record lists, of its size, in the directories the names
  // need. Beside them there may be what the program wrote itself (a
  // settings file, a log): files the record does not name, in directories
  // of their own or of the record's, as long as none could be taken for
  // code by the loader.
  whole,
  // The same, but a listed file is missing or of another size: it can be
  // written again.
  damaged,
  // Something that must not stay: a junction, link or other reparse point
  // anywhere; something the record does not name that the loader could
  // take for code (a file named as a DLL, a program or a manifest, any
  // file that starts as a PE image, a directory "NAME.local"); a directory
  // where the record has a file or a file where it has a directory.
  replace,
};

// The record's files and the directories they need, as a table of names.
struct known_path;
struct record_paths {
  known_path* slots = nullptr;
  size_t capacity = 0;  // a power of two
  size_t files = 0;
};

// Checks the folder held by `folder` against `record`, which must outlive
// `paths`; `paths` then tells which files need writing. Out of memory, the
// folder is to be replaced.
folder_fit check_cache_folder(HANDLE folder, const cache_record_view& record, record_paths& paths);

// Whether the entry `name` is a file that the check found missing or of
// another size.
bool needs_writing(const record_paths& paths, const wchar_t* name);

void free_record_paths(record_paths& paths);
