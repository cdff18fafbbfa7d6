#include "attached/extract.h"

#include <cstdint>
#include <cwchar>

#include "attached/entry_name.h"
#include "attached/entry_stream.h"
#include "threads/file_closer.h"
#include "attached/reader.h"
#include "handles/open.h"
#include "launcher/report.h"
#include "launcher/run_state.h"
#include "paths/entry_directories.h"
#include "paths/wide_text.h"

namespace {

constexpr DWORD copy_chunk_size = 32768;

constexpr char write_failure[] = "Error, couldn't unpack file to target path.";

entry_name_text entry_name;
// The entry's path, for messages alone: the file is made through handles.
wchar_t target_path[path_capacity];
unsigned char copy_buffer[copy_chunk_size];
// The file being written; inside run steps only, or once they are stopped.
HANDLE open_file = nullptr;

// A write may succeed with fewer bytes than asked (a disk filling up
// mid-chunk); the rest is written by further calls. A call that fails or
// writes nothing is the write failure.
void write_chunk(HANDLE file, DWORD length) {
  const unsigned char* pending = copy_buffer;
  while (length > 0) {
    DWORD written = 0;
    if (!extraction_write(file, pending, length, &written, nullptr) || written == 0) {
      const DWORD code = GetLastError();
      fail_with_system_error(write_failure, code != ERROR_SUCCESS ? code : ERROR_DISK_FULL);
    }
    pending += written;
    length -= written;
  }
}

// Makes the target directory with the first entry, then the directories
// the entry needs, then its file; a later entry of a name replaces the file.
void open_entry_file(const target_place& target) {
  begin_run_step();
  if (target_directory_handle == nullptr) {
    make_target_directory(target, target_path);
    begin_entry_directories(target_directory_handle);
  }
  size_t leaf = 0;
  bool temporary = false;
  const HANDLE directory = entry_directory(entry_name, leaf, temporary);
  if (directory == nullptr) {
    fail_open_for_writing(target_path);
  }
  const NTSTATUS status = open_relative(directory, entry_name + leaf,
                                        {GENERIC_WRITE, FILE_SHARE_WRITE, FILE_OVERWRITE_IF, FILE_NON_DIRECTORY_FILE},
                                        open_file);
  if (temporary) {
    CloseHandle(directory);
  }
  if (!NT_SUCCESS(status)) {
    fail_open_for_writing(target_path);
  }
  end_run_step();
}

void close_entry_file(bool flush) {
  begin_run_step();
  close_file_later(open_file, flush);
  open_file = nullptr;
  end_run_step();
}

// The directories are let go once every file is made: a directory with
// open handles below it cannot be renamed.
void end_extraction() {
  begin_run_step();
  end_entry_directories();
  end_run_step();
  // The child starts only once all of it is closed.
  wait_for_closed_files();
}

void read_past(std::uint64_t remaining) {
  while (remaining > 0) {
    const DWORD chunk = remaining < copy_chunk_size ? static_cast<DWORD>(remaining) : copy_chunk_size;
    read_attached_data(copy_buffer, chunk);
    remaining -= chunk;
  }
}

}  // namespace

write_call extraction_write = WriteFile;

void close_abandoned_files() {
  if (open_file != nullptr) {
    CloseHandle(open_file);
    open_file = nullptr;
  }
  end_entry_directories();
  wait_for_closed_files();
}

// Within an entry the order is fixed: name, target path, program name,
// size, directories, file, content.
void extract_attached_files(const extraction_plan& plan, program_name& program) {
  program[0] = 0;
  for (;;) {
    read_entry_name(entry_name);
    if (entry_name[0] == 0) {
      // A damaged stream ends the run before anything of it is started.
      check_attached_digest();
      end_extraction();
      if (plan.progress != nullptr) {
        plan.progress->finished.store(true);
      }
      return;
    }
    target_path[0] = 0;
    append_wide_text(target_path, plan.target.path);
    append_wide_text(target_path, L"\\");
    append_wide_text(target_path, entry_name);
    if (!is_safe_entry_name(entry_name)) {
      fail_open_for_writing(target_path);
    }
    if (program[0] == 0) {
      append_wide_text(program, entry_name);
    }
    std::uint64_t remaining = read_entry_size();
    if (plan.notes.note != nullptr) {
      plan.notes.note(plan.notes.context, entry_name, remaining);
    }
    if (plan.filter.wanted != nullptr && !plan.filter.wanted(plan.filter.context, entry_name)) {
      read_past(remaining);
      continue;
    }
    open_entry_file(plan.target);
    while (remaining > 0) {
      const DWORD chunk = remaining < copy_chunk_size ? static_cast<DWORD>(remaining) : copy_chunk_size;
      read_attached_data(copy_buffer, chunk);
      begin_run_step();
      write_chunk(open_file, chunk);
      end_run_step();
      remaining -= chunk;
      if (plan.progress != nullptr) {
        plan.progress->bytes_written.fetch_add(chunk, std::memory_order_relaxed);
      }
    }
    close_entry_file(plan.flush_files);
  }
}
