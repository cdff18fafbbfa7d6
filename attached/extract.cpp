#include "attached/extract.h"

#include <cstdint>
#include <cwchar>

#include "attached/entry_name.h"
#include "handles/open.h"
#include "base/report.h"
#include "paths/wide_text.h"
#include "text/bounded_path.h"
#include "threads/file_closer.h"

namespace {

constexpr char write_failure[] = "Error, couldn't unpack file to target path.";

// A write may succeed with fewer bytes than asked (a disk filling up
// mid-chunk); the rest is written by further calls. A call that fails or
// writes nothing is the write failure.
void write_chunk(extraction& work, DWORD length) {
  const unsigned char* pending = work.copy_buffer;
  while (length > 0) {
    DWORD written = 0;
    if (!work.write(work.open_file, pending, length, &written, nullptr) || written == 0) {
      const DWORD code = GetLastError();
      fail_with_system_error(write_failure, code != ERROR_SUCCESS ? code : ERROR_DISK_FULL, remedy::temp_folder);
    }
    pending += written;
    length -= written;
  }
}

// What a clean-up closes of an extraction its steps stopped: the file being
// written, the directories held, and those handed over to be closed.
void close_abandoned_files(void* context) {
  extraction& work = *static_cast<extraction*>(context);
  if (work.open_file != nullptr) {
    CloseHandle(work.open_file);
    work.open_file = nullptr;
  }
  end_entry_directories(work.directories);
  wait_for_closed_files();
}

// Makes the target directory with the first entry, then the directories
// the entry needs, then its file; a later entry of a name replaces the file.
void open_entry_file(shared_state& shared, extraction& work, const target_place& target) {
  begin_run_step(shared);
  if (shared.target_directory == nullptr) {
    make_target_directory(shared, target, work.target_path.text());
    begin_entry_directories(work.directories, shared.target_directory);
  }
  size_t leaf = 0;
  bool temporary = false;
  const HANDLE directory = entry_directory(work.directories, work.entry_name, leaf, temporary);
  if (directory == nullptr) {
    fail_open_for_writing(work.target_path.text());
  }
  const NTSTATUS status = open_relative(directory, work.entry_name + leaf,
                                        {GENERIC_WRITE, FILE_SHARE_WRITE, FILE_OVERWRITE_IF, FILE_NON_DIRECTORY_FILE},
                                        work.open_file);
  if (temporary) {
    CloseHandle(directory);
  }
  if (!NT_SUCCESS(status)) {
    fail_open_for_writing(work.target_path.text());
  }
  end_run_step(shared);
}

void close_entry_file(shared_state& shared, extraction& work, bool flush) {
  begin_run_step(shared);
  close_file_later(work.open_file, flush);
  work.open_file = nullptr;
  end_run_step(shared);
}

void read_past(attached_reader& reader, extraction& work, std::uint64_t remaining) {
  while (remaining > 0) {
    const DWORD chunk = remaining < copy_chunk_size ? static_cast<DWORD>(remaining) : copy_chunk_size;
    read_attached_data(reader, work.copy_buffer, chunk);
    remaining -= chunk;
  }
}

// The directories are let go once every file is made: a directory with
// open handles below it cannot be renamed.
void end_extraction(shared_state& shared, extraction& work) {
  begin_run_step(shared);
  end_entry_directories(work.directories);
  shared.close_abandoned = nullptr;
  shared.abandoned_context = nullptr;
  end_run_step(shared);
  // The child starts only once all of it is closed.
  wait_for_closed_files();
}

}  // namespace

void name_program_path(unpacked_target& target) {
  target.program_path[0] = 0;
  if (target.program[0] == 0) {
    return;
  }
  bounded_path path(target.directory);
  if (!path.join(target.program)) {
    fail_text_does_not_fit();
  }
  append_wide_text(target.program_path, path.text());
}

// Within an entry the order is fixed: name, target path, program name,
// size, directories, file, content.
void extract_attached_files(shared_state& shared, attached_reader& reader, extraction& work,
                            const extraction_plan& plan, program_name& program) {
  program[0] = 0;
  begin_run_step(shared);
  shared.close_abandoned = close_abandoned_files;
  shared.abandoned_context = &work;
  end_run_step(shared);
  for (;;) {
    read_entry_name(reader, work.entry_name);
    if (work.entry_name[0] == 0) {
      // A damaged stream ends the run before anything of it is started.
      check_attached_digest(reader);
      end_extraction(shared, work);
      if (plan.progress != nullptr) {
        plan.progress->finished.store(true);
      }
      return;
    }
    work.target_path = bounded_path(plan.target.path);
    if (!work.target_path.join(work.entry_name)) {
      fail_text_does_not_fit();
    }
    if (!is_safe_entry_name(work.entry_name)) {
      fail_open_for_writing(work.target_path.text());
    }
    if (program[0] == 0) {
      append_wide_text(program, work.entry_name);
    }
    std::uint64_t remaining = read_entry_size(reader);
    if (plan.notes.note != nullptr) {
      plan.notes.note(plan.notes.context, work.entry_name, remaining);
    }
    if (plan.filter.wanted != nullptr && !plan.filter.wanted(plan.filter.context, work.entry_name)) {
      read_past(reader, work, remaining);
      continue;
    }
    open_entry_file(shared, work, plan.target);
    while (remaining > 0) {
      const DWORD chunk = remaining < copy_chunk_size ? static_cast<DWORD>(remaining) : copy_chunk_size;
      read_attached_data(reader, work.copy_buffer, chunk);
      begin_run_step(shared);
      write_chunk(work, chunk);
      end_run_step(shared);
      remaining -= chunk;
      if (plan.progress != nullptr) {
        plan.progress->bytes_written.fetch_add(chunk, std::memory_order_relaxed);
      }
    }
    close_entry_file(shared, work, plan.flush_files);
  }
}
