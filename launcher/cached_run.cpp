#include "launcher/cached_run.h"

#include <cwchar>

#include "attached/cache_record.h"
#include "attached/cached_folder.h"
#include "attached/entry_name.h"
#include "attached/extract.h"
#include "attached/file_closer.h"
#include "attached/format.h"
#include "attached/reader.h"
#include "child/launch.h"
#include "launcher/built_in_constants.h"
#include "launcher/remove_tree.h"
#include "launcher/run_state.h"
#include "paths/directories.h"
#include "handles/facts.h"
#include "handles/native_calls.h"
#include "handles/open.h"
#include "paths/path_spec.h"
#include "paths/private_security.h"
#include "paths/wide_text.h"

namespace {

namespace layout = built_in_texts_layout;

constexpr wchar_t cache_root_spec[] = L"{CACHE_DIR}";
// Beside the folder: where the first start unpacks, and the reference an
// elevated start compares the folder's descriptor with.
constexpr wchar_t partial_suffix_spec[] = L".partial-{PID}-{TIME}";
constexpr wchar_t reference_suffix_spec[] = L".check-{PID}-{TIME}";
constexpr ACCESS_MASK held_folder_access =
    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;
// As the per-run target directory is held: no one can rename or delete the
// folder, and the child can still enter and list it.
constexpr ULONG held_folder_sharing = FILE_SHARE_READ | FILE_SHARE_WRITE;

// Main thread only.
wchar_t cache_folder[path_capacity];
wchar_t per_run_target[path_capacity];
// The folder the child runs from, held from its check until the launcher
// ends; never closed.
HANDLE held_cache_folder = nullptr;

enum class folder_state { usable, missing, unusable };

bool is_build_id(const wchar_t* id) {
  for (size_t index = 0; index < layout::build_id_digits; ++index) {
    const wchar_t unit = id[index];
    if (!((unit >= L'0' && unit <= L'9') || (unit >= L'a' && unit <= L'f'))) {
      return false;
    }
  }
  return id[layout::build_id_digits] == 0;
}

// Appends `text`; false, with nothing appended, when it does not fit.
bool append_if_it_fits(wchar_t* output, const wchar_t* text) {
  const size_t length = wide_text_length(output, path_capacity);
  const size_t added = std::wcslen(text);
  if (length + added >= path_capacity) {
    return false;
  }
  std::wmemcpy(output + length, text, added + 1);
  return true;
}

bool name_cache_folder() {
  return expand_path_spec(cache_folder, cache_root_spec, path_capacity) && append_if_it_fits(cache_folder, L"\\") &&
         append_if_it_fits(cache_folder, built_in_texts.cache_folder);
}

// `cache_folder` with the expansion of `suffix_spec` after it.
bool name_beside_cache_folder(wchar_t* output, const wchar_t* suffix_spec) {
  wchar_t suffix[path_capacity];
  output[0] = 0;
  return expand_path_spec(suffix, suffix_spec, path_capacity) && append_if_it_fits(output, cache_folder) &&
         append_if_it_fits(output, suffix);
}

NTSTATUS open_directory(const wchar_t* path, ACCESS_MASK access, ULONG sharing, ULONG disposition, ULONG options,
                        PSECURITY_DESCRIPTOR descriptor, HANDLE& opened) {
  return open_path(path, {access, sharing, disposition, options | FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT,
                          descriptor},
                   opened);
}

bool handle_shows_reparse_point(HANDLE opened) {
  const DWORD attributes = handle_attributes(opened);
  return attributes == INVALID_FILE_ATTRIBUTES || shows_reparse_point(attributes);
}

// What the listing of the folder's parent says of it. Wine opens what a
// Linux link leads to even when asked for the link itself, so only the
// listing shows such a link.
bool listed_as_reparse_point(const wchar_t* path) {
  wchar_t parent[path_capacity] = {};
  append_wide_text(parent, path);
  wchar_t* last = std::wcsrchr(parent, L'\\');
  if (last == nullptr) {
    return true;
  }
  *last = 0;
  HANDLE listing = nullptr;
  if (!NT_SUCCESS(open_directory(parent, FILE_LIST_DIRECTORY | SYNCHRONIZE, share_all, FILE_OPEN, 0, nullptr,
                                 listing))) {
    return true;
  }
  alignas(FILE_DIRECTORY_INFORMATION) unsigned char entry[sizeof(FILE_DIRECTORY_INFORMATION) + 512 * sizeof(wchar_t)];
  UNICODE_STRING wanted;
  wanted.Buffer = last + 1;
  wanted.Length = static_cast<USHORT>(std::wcslen(last + 1) * sizeof(wchar_t));
  wanted.MaximumLength = wanted.Length;
  IO_STATUS_BLOCK status_block;
  const NTSTATUS status = NtQueryDirectoryFile(listing, nullptr, nullptr, nullptr, &status_block, entry, sizeof entry,
                                               FileDirectoryInformation, TRUE, &wanted, TRUE);
  CloseHandle(listing);
  return !NT_SUCCESS(status) ||
         (reinterpret_cast<const FILE_DIRECTORY_INFORMATION*>(entry)->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) !=
             0;
}

// An elevated program trusts a folder only with the descriptor it gives its
// own: a directory that a process without elevation made first would be
// that process's to change. The reference is a directory made now with that
// descriptor beside the folder, on its file system, and gone when closed, so
// the comparison holds whatever the file system keeps of a descriptor.
bool has_own_descriptor(HANDLE folder) {
  if (!process_is_elevated()) {
    return true;
  }
  wchar_t reference_path[path_capacity];
  if (!name_beside_cache_folder(reference_path, reference_suffix_spec)) {
    return false;
  }
  HANDLE reference = nullptr;
  if (!NT_SUCCESS(open_directory(reference_path, READ_CONTROL | DELETE | SYNCHRONIZE, 0, FILE_CREATE,
                                 FILE_DELETE_ON_CLOSE, private_directory_descriptor(), reference))) {
    return false;
  }
  const bool same = has_same_descriptor(folder, reference);
  CloseHandle(reference);
  return same;
}

// Opens the cache folder and checks it; when it is usable, holds it and
// leaves the first entry's path in child_executable_path.
folder_state open_cache_folder() {
  HANDLE folder = nullptr;
  const NTSTATUS status = open_directory(cache_folder, held_folder_access, held_folder_sharing, FILE_OPEN, 0,
                                         nullptr, folder);
  if (status == status_object_name_not_found || status == status_object_path_not_found) {
    return folder_state::missing;
  }
  if (!NT_SUCCESS(status)) {
    return folder_state::unusable;
  }
  cache_record_view record;
  bool usable = !handle_shows_reparse_point(folder) && !listed_as_reparse_point(cache_folder) &&
                has_own_descriptor(folder) && read_cache_record(folder, built_in_texts.build_id, record);
  if (usable) {
    usable = folder_holds_record(folder, record);
    size_t offset = cache_record_first_entry;
    const cache_record_entry program = next_cache_record_entry(record, offset);
    wchar_t name[attached_format::name_capacity] = {};
    for (size_t index = 0; index < program.units; ++index) {
      name[index] = cache_record_unit(program, index);
    }
    child_executable_path[0] = 0;
    usable = usable && append_if_it_fits(child_executable_path, cache_folder) &&
             append_if_it_fits(child_executable_path, L"\\") && append_if_it_fits(child_executable_path, name);
    free_cache_record(record);
  }
  if (!usable) {
    CloseHandle(folder);
    return folder_state::unusable;
  }
  held_cache_folder = folder;
  return folder_state::usable;
}

DWORD start_child_from_cache() {
  // From here on a console event leaves the disk alone and the child to
  // answer it.
  running_from_cache.store(true);
  return launch_child_and_wait(child_executable_path);
}

// target_directory names what a clean-up removes; it changes only in a run
// step, which a clean-up waits for and then lets none begin.
void set_target_directory(const wchar_t* path) {
  begin_run_step();
  target_directory[0] = 0;
  append_wide_text(target_directory, path);
  end_run_step();
}

void discard_partial_folder() {
  begin_run_step();
  if (target_directory_handle != nullptr) {
    remove_held_directory(target_directory_handle);
    target_directory_handle = nullptr;
  }
  end_run_step();
}

// Unpacks into a private directory beside the folder, flushed file by file,
// then the record, and renames it to the folder's name unless another start
// took that name first; a clean-up until then removes it.
bool unpack_into_cache() {
  wchar_t partial[path_capacity];
  if (!name_beside_cache_folder(partial, partial_suffix_spec)) {
    return false;
  }
  set_target_directory(partial);
  open_attached_data();
  cleanup_armed.store(true);
  begin_cache_record(built_in_texts.build_id);
  flush_files_before_closing(true);
  extract_attached_files(target_directory, DELETE);
  flush_files_before_closing(false);
  close_attached_data();
  if (!write_cache_record(target_directory)) {
    discard_partial_folder();
    return false;
  }
  begin_run_step();
  const rename_outcome renamed = rename_held_directory(target_directory_handle, cache_folder);
  if (renamed == rename_outcome::renamed) {
    CloseHandle(target_directory_handle);
    target_directory_handle = nullptr;
  }
  end_run_step();
  if (renamed != rename_outcome::renamed) {
    // Another start won: its folder is complete, and this copy goes.
    discard_partial_folder();
  }
  return renamed != rename_outcome::failed;
}

}  // namespace

bool is_cached_program() {
  return built_in_texts.cache_folder[0] != 0 && is_safe_entry_name(built_in_texts.cache_folder) &&
         is_build_id(built_in_texts.build_id);
}

bool run_from_cache(DWORD& exit_code) {
  if (!name_cache_folder()) {
    return false;
  }
  folder_state state = open_cache_folder();
  if (state == folder_state::missing) {
    per_run_target[0] = 0;
    append_wide_text(per_run_target, target_directory);
    state = unpack_into_cache() ? open_cache_folder() : folder_state::unusable;
    if (state != folder_state::usable) {
      // Without the cache, from the beginning.
      set_target_directory(per_run_target);
      child_executable_path[0] = 0;
    }
  }
  if (state != folder_state::usable) {
    return false;
  }
  exit_code = start_child_from_cache();
  return true;
}
