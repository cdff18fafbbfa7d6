#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>

#include "attached/format.h"
#include "paths/target_directory.h"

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
// writes.
struct extraction_plan {
  target_place target;
  bool flush_files;
  entry_notes notes;              // note null: no one
  unpacking_progress* progress;  // null: no one watches
  entry_filter filter = {nullptr, nullptr};
};

// How a chunk of content is written: WriteFile, but in a launcher built
// for the tests.
using write_call = BOOL(WINAPI*)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
extern write_call extraction_write;

// The first entry's name as the attached data holds it: the program to
// start, relative to the target directory. Empty when there is no entry.
using program_name = wchar_t[attached_format::name_capacity];

// Writes every entry of the open attached data (that the plan's filter
// wants) as a file under the target directory, which it makes with the
// first entry it writes (make_target_directory)
// and leaves held in the run state; each directory and file is made
// through the handle of the level above. Returns at the empty name that
// ends the stream, once every file is closed, with the first entry's name
// in `program`; every failure ends the launcher, leaving what was written
// so far. Each change to the disk is a run step of its own; files are
// closed on a thread of their own.
void extract_attached_files(const extraction_plan& plan, program_name& program);

// Closes the file that extraction was writing when its steps were stopped
// and the directories it held, and waits for those handed over to be
// closed, so that the clean-up can remove them. Only once steps are stopped.
void close_abandoned_files();
