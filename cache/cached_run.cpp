#include "cache/cached_run.h"

#include <cwchar>

#include "attached/entry_name.h"
#include "cache/folder_check.h"
#include "cache/heal.h"
#include "cache/retire.h"
#include "handles/facts.h"
#include "handles/native_calls.h"
#include "handles/open.h"
#include "handles/remove_tree.h"
#include "base/built_in_constants.h"
#include "paths/base_folders.h"
#include "paths/directories.h"
#include "paths/path_spec.h"
#include "paths/private_security.h"
#include "paths/wide_text.h"
#include "text/bounded_path.h"
#include "text/hex_digits.h"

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

// What a start finds at its build's folder. `stale`: the program's own,
// with something in it that must not stay; it is replaced whole.
enum class folder_state { usable, healed, missing, unusable, stale };

bool is_separator(wchar_t unit) {
  return unit == L'\\' || unit == L'/';
}

// Opens the local application-data folder once and each level of the
// block's cache folder above the folder itself through the handle of the
// one above, made when missing (by an elevated start with the private
// descriptor). False when the base is not fit or a level is no plain
// directory (a file, a junction, a link): the start then runs without the
// cache.
bool open_cache_levels(cache_run& cache, bool elevated) {
  wchar_t base_path[path_capacity];
  if (!expand_path_spec(base_path, cache_root_spec, path_capacity)) {
    return false;
  }
  cache.folder_path[0] = 0;
  if (!append_if_it_fits(cache.folder_path, base_path) || !append_if_it_fits(cache.folder_path, L"\\") ||
      !append_if_it_fits(cache.folder_path, built_in_texts.cache_folder)) {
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
  cache.parent = parent;
  cache.folder_name[0] = 0;
  return append_if_it_fits(cache.folder_name, levels + start);
}

// The folder's name with the expansion of `suffix_spec` after it, and the
// same after the folder's path.
bool name_beside_folder(const cache_run& cache, wchar_t (&name)[path_capacity], wchar_t* path,
                        const wchar_t* suffix_spec) {
  wchar_t suffix[path_capacity];
  name[0] = 0;
  if (path != nullptr) {
    path[0] = 0;
  }
  return expand_path_spec(suffix, suffix_spec, path_capacity) && append_if_it_fits(name, cache.folder_name) &&
         append_if_it_fits(name, suffix) &&
         (path == nullptr || (append_if_it_fits(path, cache.folder_path, path_capacity) &&
                              append_if_it_fits(path, suffix, path_capacity)));
}

// An elevated program trusts a folder only with the descriptor it gives its
// own: a directory that a process without elevation made first would be
// that process's to change. The reference is a directory made now with that
// descriptor beside the folder, on its file system, and gone when closed, so
// the comparison holds whatever the file system keeps of a descriptor; the
// volume was found to keep them when its base was opened.
bool has_own_descriptor(const cache_run& cache, HANDLE folder) {
  if (!process_is_elevated()) {
    return true;
  }
  wchar_t reference_prefix[path_capacity] = {};
  if (!append_if_it_fits(reference_prefix, cache.folder_name) || !append_if_it_fits(reference_prefix, L".check-")) {
    return false;
  }
  const HANDLE reference = make_reference_directory(cache.parent, reference_prefix);
  if (reference == nullptr) {
    return false;
  }
  const bool same = has_same_descriptor(folder, reference);
  CloseHandle(reference);
  return same;
}

// The program's name, the record's first entry, and its path in `target`.
bool take_program(const cache_run& cache, const cache_record_view& record, unpacked_target& target) {
  size_t offset = cache_record_first_entry;
  const cache_record_entry entry = next_cache_record_entry(record, offset);
  for (size_t index = 0; index < entry.units; ++index) {
    target.program[index] = cache_record_unit(entry, index);
  }
  target.program[entry.units] = 0;
  bounded_path program_path(cache.folder_path);
  if (!program_path.join(target.program)) {
    return false;
  }
  target.directory[0] = 0;
  target.program_path[0] = 0;
  return append_if_it_fits(target.directory, cache.folder_path) &&
         append_if_it_fits(target.program_path, program_path.text());
}

void discard_held_directory(shared_state& shared) {
  begin_run_step(shared);
  if (shared.target_directory != nullptr) {
    remove_held_directory(shared.target_directory);
    shared.target_directory = nullptr;
  }
  end_run_step(shared);
}

bool holds_a_directory(shared_state& shared) {
  begin_run_step(shared);
  const bool held = shared.target_directory != nullptr;
  end_run_step(shared);
  return held;
}

// A handle of the caller's own on the run's held directory, which a
// clean-up may close once run steps are stopped; null when there is none.
HANDLE duplicate_held_directory(shared_state& shared) {
  HANDLE own = nullptr;
  begin_run_step(shared);
  if (shared.target_directory == nullptr ||
      !DuplicateHandle(GetCurrentProcess(), shared.target_directory, GetCurrentProcess(), &own, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    own = nullptr;
  }
  end_run_step(shared);
  return own;
}

// Unpacks the files the check found missing or changed into a private
// directory beside the folder (the whole stream is decoded: a damaged one
// ends the run there, with nothing of it in the folder) and moves them into
// the folder. Not while the run holds a copy of its own, which a first
// start that could not rename it runs from instead.
bool heal_folder(cache_run& cache, shared_state& shared, attached_reader& reader, extraction& work, HANDLE folder,
                 const record_paths& paths) {
  wchar_t healing_name[path_capacity];
  wchar_t healing_path[path_capacity];
  if (holds_a_directory(shared) || !name_beside_folder(cache, healing_name, healing_path, healing_suffix_spec)) {
    return false;
  }
  open_attached_data(reader);
  shared.cleanup_armed.store(true);
  program_name first_entry;
  extract_attached_files(shared, reader, work,
                         {{cache.parent, healing_path, DELETE},
                          true,
                          {nullptr, nullptr},
                          nullptr,
                          {is_to_heal, const_cast<record_paths*>(&paths)}},
                         first_entry);
  close_attached_data(reader);
  const HANDLE unpacked = duplicate_held_directory(shared);
  const bool healed = unpacked != nullptr && place_healed_files(shared, work.directories, unpacked, folder);
  if (unpacked != nullptr) {
    CloseHandle(unpacked);
  }
  discard_held_directory(shared);
  return healed;
}

// The folder's files against its record; a damaged folder is healed and
// checked again, which it then passes unless something changed it since.
folder_state check_own_folder(cache_run& cache, shared_state& shared, attached_reader& reader, extraction& work,
                              HANDLE folder, const cache_record_view& record) {
  record_paths paths;
  folder_fit fit = check_cache_folder(folder, record, paths);
  bool healed = false;
  if (fit == folder_fit::damaged && heal_folder(cache, shared, reader, work, folder, paths)) {
    free_record_paths(paths);
    fit = check_cache_folder(folder, record, paths);
    healed = true;
  }
  free_record_paths(paths);
  if (fit == folder_fit::replace) {
    return folder_state::stale;
  }
  if (fit != folder_fit::whole) {
    return folder_state::unusable;
  }
  return healed ? folder_state::healed : folder_state::usable;
}

// Opens the cache folder through the held level above it and checks it;
// when it is usable, holds it and names its program. A folder is the
// program's own when it is a plain directory whose record reads and, for
// an elevated start, whose descriptor is the private one; any other is
// never touched.
folder_state open_cache_folder(cache_run& cache, shared_state& shared, attached_reader& reader, extraction& work,
                               unpacked_target& target) {
  HANDLE folder = nullptr;
  const NTSTATUS status = open_relative(cache.parent, cache.folder_name,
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
  if (is_plain_directory_entry(cache.parent, cache.folder_name, std::wcslen(cache.folder_name), folder) &&
      has_own_descriptor(cache, folder) && read_cache_record(folder, built_in_texts.build_id, record)) {
    state = check_own_folder(cache, shared, reader, work, folder, record);
    if ((state == folder_state::usable || state == folder_state::healed) && !take_program(cache, record, target)) {
      state = folder_state::unusable;
    }
    free_cache_record(record);
  }
  if (state != folder_state::usable && state != folder_state::healed) {
    CloseHandle(folder);
    return state;
  }
  cache.held_folder = folder;
  return state;
}

// Whether the folder, opened again to be retired, is still one this start
// may replace.
bool is_own_folder(void* cache, HANDLE folder) {
  return has_own_descriptor(*static_cast<const cache_run*>(cache), folder);
}

void retire_others(void* cache, ULONGLONG deadline_tick) {
  const cache_run& run = *static_cast<const cache_run*>(cache);
  retire_other_builds(run.parent, run.folder_name, deadline_tick);
}

void note_in_record(void* record, const wchar_t* name, std::uint64_t size) {
  note_cache_entry(*static_cast<cache_record_builder*>(record), name, size);
}

// The record goes into the held partial directory last, flushed.
bool write_record(shared_state& shared, cache_record_builder& record) {
  begin_run_step(shared);
  const bool written = shared.target_directory != nullptr && write_cache_record(record, shared.target_directory);
  end_run_step(shared);
  return written;
}

}  // namespace

bool is_cached_program() {
  return built_in_texts.cache_folder[0] != 0 && is_safe_entry_name(built_in_texts.cache_folder) &&
         is_lowercase_hex(built_in_texts.build_id, layout::build_id_digits);
}

cache_choice choose_cache_folder(cache_run& cache, shared_state& shared, attached_reader& reader, extraction& work,
                                 unpacked_target& target, const wchar_t* per_run_target) {
  cache.temp_folder[0] = 0;
  if (const wchar_t* last = std::wcsrchr(per_run_target, L'\\')) {
    size_t length = 0;
    append_bounded(cache.temp_folder, length, per_run_target, static_cast<size_t>(last - per_run_target),
                   path_capacity);
  }
  if (!open_cache_levels(cache, process_is_elevated())) {
    return cache_choice::none;
  }
  folder_state state = open_cache_folder(cache, shared, reader, work, target);
  // Not while another start holds it: that start then runs from it, and
  // this one as without the cache.
  if (state == folder_state::stale && retire_folder(cache.parent, cache.folder_name, is_own_folder, &cache, 0)) {
    state = folder_state::missing;
  }
  switch (state) {
    case folder_state::usable:
      return cache_choice::use_folder;
    case folder_state::healed:
      return cache_choice::healed;
    case folder_state::missing: {
      wchar_t partial_name[path_capacity];
      return name_beside_folder(cache, partial_name, cache.partial_path, partial_suffix_spec)
                 ? cache_choice::first_start
                 : cache_choice::none;
    }
    default:
      return cache_choice::none;
  }
}

extraction_plan first_start_plan(cache_run& cache, unpacked_target& target, unpacking_progress& progress) {
  target.directory[0] = 0;
  append_wide_text(target.directory, cache.partial_path);
  begin_cache_record(cache.record, built_in_texts.build_id);
  return {{cache.parent, target.directory, DELETE}, true, {note_in_record, &cache.record}, &progress};
}

// The copy stays held, in the shared state, unless it was renamed: the
// start can then run from it rather than unpack again; until then a
// clean-up removes it.
first_start_outcome settle_first_start(cache_run& cache, shared_state& shared, attached_reader& reader,
                                       extraction& work, unpacked_target& target) {
  const bool written = write_record(shared, cache.record);
  free_cache_record_builder(cache.record);
  if (!written) {
    discard_held_directory(shared);
    return first_start_outcome::none;
  }
  begin_run_step(shared);
  const NTSTATUS status = rename_with_retries(shared.target_directory, cache.parent, cache.folder_name,
                                              std::wcslen(cache.folder_name), rename_patience_ms,
                                              cache.rename_into_place);
  if (NT_SUCCESS(status)) {
    CloseHandle(shared.target_directory);
    shared.target_directory = nullptr;
  }
  end_run_step(shared);
  const bool copy_held = !NT_SUCCESS(status);
  // Where the name was taken, another start's folder stands there. The
  // program as the copy names it is kept for a run from the copy.
  unpacked_target copy = target;
  const folder_state state = open_cache_folder(cache, shared, reader, work, target);
  const bool usable = state == folder_state::usable || state == folder_state::healed;
  if (copy_held && !usable) {
    target = copy;
    name_program_path(target);
    return first_start_outcome::copy_held;
  }
  if (copy_held) {
    discard_held_directory(shared);
  }
  return usable ? first_start_outcome::use_folder : first_start_outcome::none;
}

leftover_places cache_sweep_places(cache_run& cache) {
  return {nullptr, cache.temp_folder, cache.parent, retire_others, &cache};
}
