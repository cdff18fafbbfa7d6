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

// A run that fails leaves what was written so far: the work handed to the
// closing threads is done before the run ends.
[[noreturn]] void fail_to_write(DWORD code) {
  wait_for_closed_files();
  fail_with_system_error(write_failure, code, remedy::temp_folder);
}

[[noreturn]] void fail_to_open(const extraction& work) {
  wait_for_closed_files();
  fail_open_for_writing(work.target_path.text());
}

[[noreturn]] void fail_name_too_long() {
  wait_for_closed_files();
  fail_text_does_not_fit();
}

// A write handed over that failed ends the run here, as one of this
// thread's would have.
void check_handed_writes() {
  if (const DWORD code = first_failed_write(); code != ERROR_SUCCESS) {
    fail_to_write(code);
  }
}

// What a clean-up closes of an extraction its steps stopped: the file being
// written, the directories held, and those handed over to be closed.
void close_abandoned_files(void* context) {
  extraction& work = *static_cast<extraction*>(context);
  // What the closing threads still write goes through the file and the
  // directories: they are closed after it.
  wait_for_closed_files();
  if (work.open_file != nullptr) {
    CloseHandle(work.open_file);
    work.open_file = nullptr;
  }
  end_entry_directories(work.directories);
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
    fail_to_open(work);
  }
  bool created = true;
  const NTSTATUS status = open_relative(directory, work.entry_name + leaf,
                                        {GENERIC_WRITE, FILE_SHARE_WRITE, FILE_OVERWRITE_IF, FILE_NON_DIRECTORY_FILE},
                                        work.open_file, &created);
  if (temporary) {
    CloseHandle(directory);
  }
  if (!NT_SUCCESS(status)) {
    fail_to_open(work);
  }
  if (!created) {
    // An earlier entry of the name may still be written through its own
    // handle: once it is, the file is emptied again for this one.
    wait_for_closed_files();
    if (!SetEndOfFile(work.open_file)) {
      fail_to_open(work);
    }
  }
  end_run_step(shared);
}

// The content goes over in parts, each read into a buffer and written on a
// closing thread. A file of one part is closed with it; one of several, or
// of none, once all of them are written.
void write_entry_file(shared_state& shared, attached_reader& reader, extraction& work, const extraction_plan& plan,
                      std::uint64_t remaining) {
  const bool one_part = remaining > 0 && remaining <= content_buffer_size;
  std::uint64_t offset = 0;
  while (remaining > 0) {
    check_handed_writes();
    const DWORD length = remaining < content_buffer_size ? static_cast<DWORD>(remaining) : content_buffer_size;
    unsigned char* const content = take_content_buffer();
    read_attached_data(reader, content, length);
    begin_run_step(shared);
    hand_over_file_work({work.open_file, work.write, content, length, offset, one_part, plan.flush_files});
    if (one_part) {
      work.open_file = nullptr;
    }
    end_run_step(shared);
    remaining -= length;
    offset += length;
    if (plan.progress != nullptr) {
      plan.progress->bytes_written.fetch_add(length, std::memory_order_relaxed);
    }
  }
  if (one_part) {
    return;
  }
  if (offset > 0) {
    wait_for_closed_files();
  }
  begin_run_step(shared);
  close_file_later(work.open_file, plan.flush_files);
  work.open_file = nullptr;
  end_run_step(shared);
}

void read_past(attached_reader& reader, extraction& work, std::uint64_t remaining) {
  while (remaining > 0) {
    const DWORD chunk = remaining < skip_chunk_size ? static_cast<DWORD>(remaining) : skip_chunk_size;
    read_attached_data(reader, work.skipped, chunk);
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
  // The child starts only once all of it is written and closed.
  wait_for_closed_files();
  check_handed_writes();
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
      fail_name_too_long();
    }
    if (!is_safe_entry_name(work.entry_name)) {
      fail_to_open(work);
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
    check_handed_writes();
    open_entry_file(shared, work, plan.target);
    write_entry_file(shared, reader, work, plan, remaining);
  }
}
