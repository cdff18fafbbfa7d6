#include "cache/cached_run.h"

#include <cwchar>

#include "attached/entry_name.h"
#include "attached/extract.h"
#include "attached/reader.h"
#include "child/launch.h"
#include "cache/folder_check.h"
#include "cache/heal.h"
#include "cache/record.h"
#include "cache/retire.h"
#include "handles/changes.h"
#include "handles/facts.h"
#include "handles/native_calls.h"
#include "handles/open.h"
#include "handles/remove_tree.h"
#include "launcher/built_in_constants.h"
#include "launcher/run_state.h"
#include "paths/base_folders.h"
#include "paths/directories.h"
#include "paths/path_spec.h"
#include "paths/private_security.h"
#include "paths/wide_text.h"
#include "splash/splash.h"

// The rename into place; a launcher built for the tests puts in a call that
// refuses, as a scanner holding a new file makes the rename fail on Windows
// (tests/windows/programs/refusing_rename.cpp).
rename_call cache_folder_rename = rename_open_file;

namespace {

namespace layout = built_in_texts_layout;

constexpr wchar_t cache_root_spec[] = L"{CACHE_DIR}";
constexpr ACCESS_MASK held_folder_access = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL;
// As the per-run target directory is held: no one can rename or delete the
// folder, and the child can still enter and list it.
constexpr ULONG held_folder_sharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr ACCESS_MASK level_access = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_ADD_SUBDIRECTORY;
// How long a refused rename into place is tried again.
constexpr DWORD rename_patience_ms = 3000;

// Main thread only. The paths are for messages and the child's path as
// users see it; the folders are reached through the handles alone.
wchar_t cache_folder[path_capacity];
wchar_t partial_path[path_capacity];
wchar_t healing_path[path_capacity];
wchar_t program_path[path_capacity];
// The folder per-run directories are made in, to sweep: the per-run
// target's.
wchar_t temp_folder[path_capacity];
// What the start sweeps once its child runs.
leftover_places sweep;
// The level the cache folder lies in, held from its opening, as every level
// above it is, until the launcher ends; and the folder's name in it.
HANDLE cache_parent = nullptr;
wchar_t folder_name[path_capacity];
// The folder the child runs from, held from its check until the launcher
// ends; never closed.
HANDLE held_cache_folder = nullptr;
program_name program;
// What a first start's extraction has written, for the splash's bar.
unpacking_progress progress;

// What a start finds at its build's folder. `stale`: the program's own,
// with something in it that must not stay; it is replaced whole.
enum class folder_state { usable, missing, unusable, stale };

bool is_build_id(const wchar_t* id) {
  for (size_t index = 0; index < layout::build_id_digits; ++index) {
    const wchar_t unit = id[index];
    if (!((unit >= L'0' && unit <= L'9') || (unit >= L'a' && unit <= L'f'))) {
      return false;
    }
  }
  return id[layout::build_id_digits] == 0;
}

bool is_separator(wchar_t unit) {
  return unit == L'\\' || unit == L'/';
}

// Opens the local application-data folder once and each level of the
// block's cache folder above the folder itself through the handle of the
// one above, made when missing (by an elevated start with the private
// descriptor). False when the base is not fit or a level is no plain
// directory (a file, a junction, a link): the start then runs without the
// cache.
bool open_cache_levels(bool elevated) {
  wchar_t base_path[path_capacity];
  if (!expand_path_spec(base_path, cache_root_spec, path_capacity)) {
    return false;
  }
  cache_folder[0] = 0;
  if (!append_if_it_fits(cache_folder, base_path) || !append_if_it_fits(cache_folder, L"\\") ||
      !append_if_it_fits(cache_folder, built_in_texts.cache_folder)) {
    return false;
  }
  const PSECURITY_DESCRIPTOR descriptor = elevated ? private_directory_descriptor() : nullptr;
  HANDLE parent = elevated && descriptor == nullptr
                      ? nullptr
                      : open_cache_base(base_path, elevated, keeps_security_descriptors);
  if (parent == nullptr) {
    return false;
  }
  const wchar_t* levels = built_in_texts.cache_folder;
  size_t start = 0;
  for (size_t index = 0; levels[index] != 0; ++index) {
    if (is_separator(levels[index])) {
      const HANDLE level = open_or_make_level(parent, levels + start, index - start, level_access, descriptor);
      if (level == nullptr) {
        return false;
      }
      parent = level;
      start = index + 1;
    }
  }
  cache_parent = parent;
  folder_name[0] = 0;
  return append_if_it_fits(folder_name, levels + start);
}

// The folder's name with the expansion of `suffix_spec` after it, and the
// same after the folder's path.
bool name_beside_folder(wchar_t (&name)[path_capacity], wchar_t* path, const wchar_t* suffix_spec) {
  wchar_t suffix[path_capacity];
  name[0] = 0;
  if (path != nullptr) {
    path[0] = 0;
  }
  return expand_path_spec(suffix, suffix_spec, path_capacity) && append_if_it_fits(name, folder_name) &&
         append_if_it_fits(name, suffix) &&
         (path == nullptr ||
          (append_if_it_fits(path, cache_folder, path_capacity) && append_if_it_fits(path, suffix, path_capacity)));
}

// An elevated program trusts a folder only with the descriptor it gives its
// own: a directory that a process without elevation made first would be
// that process's to change. The reference is a directory made now with that
// descriptor beside the folder, on its file system, and gone when closed, so
// the comparison holds whatever the file system keeps of a descriptor; the
// volume was found to keep them when its base was opened.
bool has_own_descriptor(HANDLE folder) {
  if (!process_is_elevated()) {
    return true;
  }
  wchar_t reference_prefix[path_capacity] = {};
  if (!append_if_it_fits(reference_prefix, folder_name) || !append_if_it_fits(reference_prefix, L".check-")) {
    return false;
  }
  const HANDLE reference = make_reference_directory(cache_parent, reference_prefix);
  if (reference == nullptr) {
    return false;
  }
  const bool same = has_same_descriptor(folder, reference);
  CloseHandle(reference);
  return same;
}

// The program's name, the record's first entry, in `program` and its path.
bool take_program(const cache_record_view& record) {
  size_t offset = cache_record_first_entry;
  const cache_record_entry entry = next_cache_record_entry(record, offset);
  for (size_t index = 0; index < entry.units; ++index) {
    program[index] = cache_record_unit(entry, index);
  }
  program[entry.units] = 0;
  program_path[0] = 0;
  return append_if_it_fits(program_path, cache_folder) && append_if_it_fits(program_path, L"\\") &&
         append_if_it_fits(program_path, program);
}

void discard_held_directory() {
  begin_run_step();
  if (target_directory_handle != nullptr) {
    remove_held_directory(target_directory_handle);
    target_directory_handle = nullptr;
  }
  end_run_step();
}

bool holds_a_directory() {
  begin_run_step();
  const bool held = target_directory_handle != nullptr;
  end_run_step();
  return held;
}

// A handle of the caller's own on the run's held directory, which a
// clean-up may close once run steps are stopped; null when there is none.
HANDLE duplicate_held_directory() {
  HANDLE own = nullptr;
  begin_run_step();
  if (target_directory_handle == nullptr ||
      !DuplicateHandle(GetCurrentProcess(), target_directory_handle, GetCurrentProcess(), &own, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    own = nullptr;
  }
  end_run_step();
  return own;
}

// Unpacks the files the check found missing or changed into a private
// directory beside the folder (the whole stream is decoded: a damaged one
// ends the run there, with nothing of it in the folder) and moves them into
// the folder. Not while the run holds a copy of its own, which a first
// start that could not rename it runs from instead.
bool heal_folder(HANDLE folder, const record_paths& paths) {
  wchar_t healing_name[path_capacity];
  if (holds_a_directory() ||
      !name_beside_folder(healing_name, healing_path, healing_suffix_spec)) {
    return false;
  }
  open_attached_data();
  cleanup_armed.store(true);
  program_name first_entry;
  extract_attached_files({{cache_parent, healing_path, DELETE},
                          true,
                          {nullptr, nullptr},
                          nullptr,
                          {is_to_heal, const_cast<record_paths*>(&paths)}},
                         first_entry);
  close_attached_data();
  const HANDLE unpacked = duplicate_held_directory();
  const bool healed = unpacked != nullptr && place_healed_files(unpacked, folder);
  if (unpacked != nullptr) {
    CloseHandle(unpacked);
  }
  discard_held_directory();
  return healed;
}

// The folder's files against its record; a damaged folder is healed and
// checked again, which it then passes unless something changed it since.
folder_state check_own_folder(HANDLE folder, const cache_record_view& record) {
  record_paths paths;
  folder_fit fit = check_cache_folder(folder, record, paths);
  if (fit == folder_fit::damaged && heal_folder(folder, paths)) {
    free_record_paths(paths);
    fit = check_cache_folder(folder, record, paths);
  }
  free_record_paths(paths);
  if (fit == folder_fit::replace) {
    return folder_state::stale;
  }
  return fit == folder_fit::whole ? folder_state::usable : folder_state::unusable;
}

// Opens the cache folder through the held level above it and checks it;
// when it is usable, holds it and names its program. A folder is the
// program's own when it is a plain directory whose record reads and, for
// an elevated start, whose descriptor is the private one; any other is
// never touched.
folder_state open_cache_folder() {
  HANDLE folder = nullptr;
  const NTSTATUS status = open_relative(cache_parent, folder_name,
                                        {held_folder_access, held_folder_sharing, FILE_OPEN, FILE_DIRECTORY_FILE},
                                        folder);
  if (status == status_object_name_not_found || status == status_object_path_not_found) {
    return folder_state::missing;
  }
  if (!NT_SUCCESS(status)) {
    return folder_state::unusable;
  }
  cache_record_view record;
  folder_state state = folder_state::unusable;
  if (is_plain_directory_entry(cache_parent, folder_name, std::wcslen(folder_name), folder) &&
      has_own_descriptor(folder) && read_cache_record(folder, built_in_texts.build_id, record)) {
    state = check_own_folder(folder, record);
    if (state == folder_state::usable && !take_program(record)) {
      state = folder_state::unusable;
    }
    free_cache_record(record);
  }
  if (state != folder_state::usable) {
    CloseHandle(folder);
    return state;
  }
  held_cache_folder = folder;
  return folder_state::usable;
}

// Whether the folder, opened again to be retired, is still one this start
// may replace.
bool is_own_folder(void*, HANDLE folder) {
  return has_own_descriptor(folder);
}

void retire_others(void*, ULONGLONG deadline_tick) {
  retire_other_builds(cache_parent, folder_name, deadline_tick);
}

void note_in_record(void* record, const wchar_t* name, std::uint64_t size) {
  note_cache_entry(*static_cast<cache_record_builder*>(record), name, size);
}

// The record goes into the held partial directory last, flushed.
bool write_record(cache_record_builder& record) {
  begin_run_step();
  const bool written = target_directory_handle != nullptr && write_cache_record(record, target_directory_handle);
  end_run_step();
  return written;
}

enum class first_start { not_unpacked, in_place, copy_held };

// Unpacks into a private directory beside the folder, flushed file by file,
// then the record, and renames it to the folder's name through the held
// level above, unless another start took that name first. A rename that
// fails otherwise (a scanner holding a new file) is tried again for a few
// seconds. The copy stays held, in the run state, unless it was renamed:
// the start can then run from it rather than unpack again; until then a
// clean-up removes it.
first_start unpack_into_cache() {
  wchar_t partial_name[path_capacity];
  if (!name_beside_folder(partial_name, partial_path, partial_suffix_spec)) {
    return first_start::not_unpacked;
  }
  open_attached_data();
  cleanup_armed.store(true);
  cache_record_builder record;
  begin_cache_record(record, built_in_texts.build_id);
  start_splash(progress);
  extract_attached_files({{cache_parent, partial_path, DELETE}, true, {note_in_record, &record}, &progress},
                         program);
  close_attached_data();
  const bool written = write_record(record);
  free_cache_record_builder(record);
  if (!written) {
    discard_held_directory();
    return first_start::not_unpacked;
  }
  begin_run_step();
  const NTSTATUS status = rename_with_retries(target_directory_handle, cache_parent, folder_name,
                                              std::wcslen(folder_name), rename_patience_ms, cache_folder_rename);
  if (NT_SUCCESS(status)) {
    CloseHandle(target_directory_handle);
    target_directory_handle = nullptr;
  }
  end_run_step();
  return NT_SUCCESS(status) ? first_start::in_place : first_start::copy_held;
}

// The child from the copy a first start could not put in place, as from a
// per-run directory: the clean-up that follows removes it.
DWORD run_from_copy() {
  program_path[0] = 0;
  append_wide_text(program_path, partial_path);
  append_wide_text(program_path, L"\\");
  append_wide_text(program_path, program);
  sweep = {nullptr, temp_folder, cache_parent, retire_others, nullptr};
  return launch_child_and_wait(target_directory_handle, program, program_path, &sweep,
                               {note_child_for_splash, nullptr});
}

}  // namespace

bool is_cached_program() {
  return built_in_texts.cache_folder[0] != 0 && is_safe_entry_name(built_in_texts.cache_folder) &&
         is_build_id(built_in_texts.build_id);
}

bool run_from_cache(DWORD& exit_code, const wchar_t* per_run_target) {
  temp_folder[0] = 0;
  if (const wchar_t* last = std::wcsrchr(per_run_target, L'\\')) {
    size_t length = 0;
    append_bounded(temp_folder, length, per_run_target, static_cast<size_t>(last - per_run_target), path_capacity);
  }
  if (!open_cache_levels(process_is_elevated())) {
    return false;
  }
  folder_state state = open_cache_folder();
  // Not while another start holds it: that start then runs from it, and
  // this one as without the cache.
  if (state == folder_state::stale && retire_folder(cache_parent, folder_name, is_own_folder, nullptr, 0)) {
    state = folder_state::missing;
  }
  if (state == folder_state::missing) {
    const first_start unpacked = unpack_into_cache();
    if (unpacked == first_start::not_unpacked) {
      return false;
    }
    // Where the name was taken, another start's folder stands there.
    state = open_cache_folder();
    if (unpacked == first_start::copy_held && state != folder_state::usable) {
      exit_code = run_from_copy();
      return true;
    }
    if (unpacked == first_start::copy_held) {
      discard_held_directory();
    }
  }
  if (state != folder_state::usable) {
    return false;
  }
  // From here on a console event leaves the disk alone and the child to
  // answer it.
  running_from_cache.store(true);
  sweep = {nullptr, temp_folder, cache_parent, retire_others, nullptr};
  exit_code = launch_child_and_wait(held_cache_folder, program, program_path, &sweep,
                                    {note_child_for_splash, nullptr});
  return true;
}
