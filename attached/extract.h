#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>

#include "attached/entry_stream.h"
#include "attached/format.h"
#include "attached/reader.h"
#include "base/shared_state.h"
#include "paths/entry_directories.h"
#include "paths/target_directory.h"
#include "text/bounded_path.h"
#include "threads/file_closer.h"

// Told of each entry in the order of the attached data, before its file
// is made (a cache folder's record collects them).
struct entry_notes {
  void (*note)(void* context, const wchar_t* name, std::uint64_t size);
  void* context;
};

// How far an extraction has come, for a watcher on another thread (a
// splash's bar): written by the extraction alone.
struct unpacking_progress {
  std::atomic<std::uint64_t> bytes_written{0};  // content bytes of all files so far
  std::atomic<bool> finished{false};            // every file written and closed
};

// Which entries an extraction writes; the others are read past.
struct entry_filter {
  bool (*wanted)(void* context, const wchar_t* name);  // null: every entry
  void* context;
};

// How one extraction writes: where its target directory is made, whether
// each file is on the disk before it is closed, who is told of each entry,
// if anyone, where its progress is kept, if anywhere, and which entries it
// writes. Per-run, a cached program's first start and a heal differ in
// these alone.
struct extraction_plan {
  target_place target;
  bool flush_files;
  entry_notes notes;              // note null: no one
  unpacking_progress* progress;  // null: no one watches
  entry_filter filter = {nullptr, nullptr};
};

// The bytes of an entry the filter does not want go through this much at a
// time.
inline constexpr DWORD skip_chunk_size = 32768;

// What one extraction works with, the main thread's alone but for what a
// clean-up closes once run steps are stopped (`open_file`, the
// directories): the entry being read, its path for messages, the bytes
// read past, the file being made (inside run steps only; its content is
// written on the closing threads) and the directories made or found for
// the entries.
struct extraction {
  write_call write = WriteFile;
  entry_name_text entry_name = {};
  bounded_path target_path;
  unsigned char skipped[skip_chunk_size] = {};
  HANDLE open_file = nullptr;
  entry_directories directories;
};

// The first entry's name as the attached data holds it: the program to
// start, relative to the target directory. Empty when there is no entry.
using program_name = wchar_t[attached_format::name_capacity];

// Where a run's files are and which of them is the program: the
// directory's path as users see it (for messages and the child's path),
// the program's name there, and its path.
struct unpacked_target {
  wchar_t directory[path_capacity] = {};
  program_name program = {};
  wchar_t program_path[path_capacity] = {};
};

// The program's path in `target`: its directory, "\", its name.
void name_program_path(unpacked_target& target);

// Writes every entry of the open attached data (that the plan's filter
// wants) as a file under the target directory, which it makes with the
// first entry it writes (make_target_directory) and leaves held in
// `shared`; each directory and file is made through the handle of the
// level above. Returns at the empty name that ends the stream, once every
// file is closed, with the first entry's name in `program`; every failure
// ends the launcher, leaving what was written so far. Each change to the
// disk is a run step of its own, and while it works `shared` tells a
// clean-up what to close of it. A small file's content is written with its
// closing, on the closing threads; a failed write there ends the run as one
// here does, once the files handed over are closed.
void extract_attached_files(shared_state& shared, attached_reader& reader, extraction& work,
                            const extraction_plan& plan, program_name& program);
