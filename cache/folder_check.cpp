#include "cache/folder_check.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <initializer_list>

#include "handles/facts.h"
#include "handles/open.h"
#include "handles/tree_walk.h"
#include "threads/cores.h"

// What the record says a relative path is. The table holds every file and
// every directory the files' names need; a key is a name of the record
// (or the part of it up to a "\").
struct known_path {
  const unsigned char* key;  // null: a free slot
  size_t units;
  std::uint64_t size;
  bool directory;
  bool seen;
  bool damaged;  // a file missing or of another size
};

namespace {

using path_table = record_paths;

constexpr ACCESS_MASK level_access = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES;
// The first bytes of a PE image ("MZ"), which the loader maps whatever its
// name.
constexpr unsigned char image_signature[] = {'M', 'Z'};

wchar_t folded(wchar_t unit) {
  if (unit >= L'A' && unit <= L'Z') {
    return static_cast<wchar_t>(unit - L'A' + L'a');
  }
  return unit == L'/' ? L'\\' : unit;
}

wchar_t key_unit(const unsigned char* key, size_t index) {
  return folded(static_cast<wchar_t>(key[2 * index] | key[2 * index + 1] << 8));
}

// A path to look for: a record's key, or a name as the listing gives it,
// folded unit by unit as names compare.
struct wanted_path {
  const unsigned char* key;  // null: `text` instead
  const wchar_t* text;
  size_t units;
  wchar_t operator[](size_t index) const { return key != nullptr ? key_unit(key, index) : folded(text[index]); }
};

size_t hash_of(const wanted_path& path) {
  size_t hash = 14695981039346656037u;
  for (size_t index = 0; index < path.units; ++index) {
    hash = (hash ^ path[index]) * 1099511628211u;
  }
  return hash;
}

bool is_path(const known_path& slot, const wanted_path& path) {
  if (slot.units != path.units) {
    return false;
  }
  for (size_t index = 0; index < path.units; ++index) {
    if (key_unit(slot.key, index) != path[index]) {
      return false;
    }
  }
  return true;
}

// The slot that holds `path`, or the free slot where it would go.
known_path& slot_of(const path_table& table, const wanted_path& path) {
  for (size_t at = hash_of(path) & (table.capacity - 1);; at = (at + 1) & (table.capacity - 1)) {
    known_path& slot = table.slots[at];
    if (slot.key == nullptr || is_path(slot, path)) {
      return slot;
    }
  }
}

// A later entry of a name replaces an earlier one, as its file does. A name
// that is a file in one entry and a directory in another cannot be on disk.
bool add_path(path_table& table, const unsigned char* key, size_t units, std::uint64_t size, bool directory) {
  known_path& slot = slot_of(table, {key, nullptr, units});
  if (slot.key != nullptr) {
    if (slot.directory != directory) {
      return false;
    }
    slot.size = size;
    return true;
  }
  slot = {key, units, size, directory, false, false};
  table.files += directory ? 0 : 1;
  return true;
}

bool make_table(const cache_record_view& record, path_table& table) {
  // A name is one path, and needs one more for each level above it.
  size_t paths = 0;
  size_t offset = cache_record_first_entry;
  for (std::uint64_t index = 0; index < record.entry_count; ++index) {
    const cache_record_entry entry = next_cache_record_entry(record, offset);
    ++paths;
    for (size_t unit = 0; unit < entry.units; ++unit) {
      paths += key_unit(entry.name, unit) == L'\\' ? 1 : 0;
    }
  }
  table.capacity = 16;
  while (table.capacity < 2 * paths + 1) {
    table.capacity *= 2;
  }
  table.slots = static_cast<known_path*>(std::calloc(table.capacity, sizeof(known_path)));
  if (table.slots == nullptr) {
    return false;
  }
  offset = cache_record_first_entry;
  for (std::uint64_t index = 0; index < record.entry_count; ++index) {
    const cache_record_entry entry = next_cache_record_entry(record, offset);
    for (size_t end = 1; end < entry.units; ++end) {
      if (key_unit(entry.name, end) == L'\\' && !add_path(table, entry.name, end, 0, true)) {
        return false;
      }
    }
    if (!add_path(table, entry.name, entry.units, entry.size, false)) {
      return false;
    }
  }
  return true;
}

bool is_record_file(const walk_entry& entry) {
  const size_t units = sizeof cache_record::file_name / sizeof(char16_t) - 1;
  if (entry.relative_units != units) {
    return false;
  }
  for (size_t index = 0; index < units; ++index) {
    if (folded(entry.relative[index]) != folded(static_cast<wchar_t>(cache_record::file_name[index]))) {
      return false;
    }
  }
  return true;
}

bool ends_with(const walk_entry& entry, const wchar_t* suffix) {
  const size_t units = std::wcslen(suffix);
  return entry.relative_units >= units &&
         _wcsnicmp(entry.relative + entry.relative_units - units, suffix, units) == 0;
}

// Whether the loader could take the entry, which the record does not name,
// for code of the program: a DLL or program by its name, a manifest, a
// directory that redirects the program's DLLs ("PROGRAM.exe.local"), or a
// file that starts as a PE image does, whatever its name. One that cannot
// be read counts as one.
bool could_be_code(const walk_entry& entry, bool is_directory) {
  if (is_directory) {
    return ends_with(entry, L".local");
  }
  for (const wchar_t* suffix : {L".dll", L".exe", L".manifest"}) {
    if (ends_with(entry, suffix)) {
      return true;
    }
  }
  const HANDLE file = open_listed_entry(entry.parent, entry.listed, FILE_READ_DATA, FILE_NON_DIRECTORY_FILE);
  if (file == nullptr) {
    return true;
  }
  unsigned char first[sizeof image_signature] = {};
  DWORD read = 0;
  const bool readable = ReadFile(file, first, sizeof first, &read, nullptr) != FALSE;
  CloseHandle(file);
  return !readable || (read == sizeof first && std::memcmp(first, image_signature, sizeof first) == 0);
}

// The folder's levels are listed on several threads at once: under Wine,
// and on Windows with a scanner, each entry's listing waits on the file
// system. No more than the machine's cores.
#ifndef FELDRO_CHECKING_THREADS
#define FELDRO_CHECKING_THREADS 2
#endif
constexpr unsigned checking_threads = FELDRO_CHECKING_THREADS;

// Shared by the threads of the walk. A file's slot is claimed under the
// lock: two names that fold alike (on a file system that tells case apart)
// may be listed by two threads at once.
struct folder_check {
  path_table& table;
  std::atomic<bool> replace{false};
  SRWLOCK claiming = SRWLOCK_INIT;
};

walk_step replace_folder(folder_check& check) {
  check.replace.store(true);
  return walk_step::stop;
}

// Marks the record's file as met, with its size compared; false when a name
// that folds alike was met first, so this one is the program's own.
bool claim_file(folder_check& check, known_path& slot, const walk_entry& entry) {
  AcquireSRWLockExclusive(&check.claiming);
  const bool claimed = !slot.seen;
  if (claimed) {
    slot.seen = true;
    slot.damaged = static_cast<std::uint64_t>(entry.listed.EndOfFile.QuadPart) != slot.size;
  }
  ReleaseSRWLockExclusive(&check.claiming);
  return claimed;
}

// Every entry is a path the record names, of its kind, or the record
// itself at the top, or something the program wrote that is not code; no
// reparse point. A listed file of another size is damaged.
walk_step check_entry(void* context, const walk_entry& entry) {
  folder_check& check = *static_cast<folder_check*>(context);
  if (shows_reparse_point(entry.listed.FileAttributes) || entry.relative == nullptr) {
    return replace_folder(check);
  }
  if (is_record_file(entry)) {
    return walk_step::next;
  }
  known_path& slot = slot_of(check.table, {nullptr, entry.relative, entry.relative_units});
  const bool is_directory = (entry.listed.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const walk_step onward = is_directory ? walk_step::enter : walk_step::next;
  if (slot.key != nullptr && slot.directory != is_directory) {
    return replace_folder(check);
  }
  if (slot.key != nullptr && (is_directory || claim_file(check, slot, entry))) {
    return onward;
  }
  return could_be_code(entry, is_directory) ? replace_folder(check) : onward;
}

walk_step refuse_entry(void* context, const walk_entry&) {
  return replace_folder(*static_cast<folder_check*>(context));
}

}  // namespace

folder_fit check_cache_folder(HANDLE folder, const cache_record_view& record, record_paths& paths) {
  folder_check check = {paths};
  // Listed through a handle of its own: a listing may keep what an earlier
  // one read through the same handle (Wine does), and a check after a heal
  // must see what it wrote.
  HANDLE listing = nullptr;
  if (!NT_SUCCESS(open_relative(folder, L"", {level_access, FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_OPEN,
                                              FILE_DIRECTORY_FILE},
                                listing))) {
    return folder_fit::replace;
  }
  const bool walked = make_table(record, paths) &&
                      walk_tree_on_threads(listing, {check_entry, refuse_entry, nullptr, &check, level_access},
                                           threads_up_to_cores(checking_threads));
  CloseHandle(listing);
  if (!walked || check.replace.load()) {
    return folder_fit::replace;
  }
  bool damaged = false;
  for (size_t index = 0; index < paths.capacity; ++index) {
    known_path& slot = paths.slots[index];
    if (slot.key != nullptr && !slot.directory) {
      slot.damaged = slot.damaged || !slot.seen;
      damaged = damaged || slot.damaged;
    }
  }
  return damaged ? folder_fit::damaged : folder_fit::whole;
}

bool needs_writing(const record_paths& paths, const wchar_t* name) {
  const known_path& slot = slot_of(paths, {nullptr, name, std::wcslen(name)});
  return slot.key != nullptr && !slot.directory && slot.damaged;
}

void free_record_paths(record_paths& paths) {
  std::free(paths.slots);
  paths = {};
}
