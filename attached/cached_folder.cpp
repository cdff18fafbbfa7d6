#include "attached/cached_folder.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "paths/native_calls.h"
#include "paths/native_open.h"
#include "paths/wide_text.h"

namespace {

// Many entries a call: a folder of thousands of files is listed in a few.
constexpr ULONG listing_size = 65536;
constexpr ACCESS_MASK level_access = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

alignas(FILE_DIRECTORY_INFORMATION) unsigned char listing[listing_size];
// The relative path of the directory being listed, with its "\" at the end.
wchar_t relative[path_capacity];

// What the record says a relative path is. The table holds every file and
// every directory the files' names need; a key is a name of the record
// (or the part of it up to a "\").
struct known_path {
  const unsigned char* key;  // null: a free slot
  size_t units;
  std::uint64_t size;
  bool directory;
  bool seen;
};

struct path_table {
  known_path* slots = nullptr;
  size_t capacity = 0;  // a power of two
  size_t files = 0;
};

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
  slot = {key, units, size, directory, false};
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

bool is_dot_entry(const FILE_DIRECTORY_INFORMATION& entry) {
  const ULONG length = entry.FileNameLength / sizeof(wchar_t);
  return entry.FileName[0] == L'.' && (length == 1 || (length == 2 && entry.FileName[1] == L'.'));
}

bool is_record_file(const FILE_DIRECTORY_INFORMATION& entry) {
  const size_t units = entry.FileNameLength / sizeof(wchar_t);
  if (units + 1 != sizeof cache_record::file_name / sizeof(char16_t)) {
    return false;
  }
  for (size_t index = 0; index < units; ++index) {
    if (folded(entry.FileName[index]) != folded(static_cast<wchar_t>(cache_record::file_name[index]))) {
      return false;
    }
  }
  return true;
}

HANDLE open_level(HANDLE parent, const FILE_DIRECTORY_INFORMATION& entry) {
  const HANDLE opened = open_listed_entry(parent, entry, level_access, FILE_DIRECTORY_FILE);
  if (opened == nullptr) {
    return nullptr;
  }
  const DWORD attributes = handle_attributes(opened);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    CloseHandle(opened);
    return nullptr;
  }
  return opened;
}

// A directory still to be listed: its handle and its relative path, with
// its "\" at the end (heap memory; none for the top).
struct pending_level {
  HANDLE handle;
  wchar_t* prefix;
  size_t units;
};

struct level_stack {
  pending_level* levels = nullptr;
  size_t depth = 0;
  size_t capacity = 0;
};

bool push_level(level_stack& stack, HANDLE handle, const wchar_t* prefix, size_t units) {
  if (stack.depth == stack.capacity) {
    const size_t capacity = stack.capacity == 0 ? 16 : 2 * stack.capacity;
    void* grown = std::realloc(stack.levels, capacity * sizeof(pending_level));
    if (grown == nullptr) {
      return false;
    }
    stack.levels = static_cast<pending_level*>(grown);
    stack.capacity = capacity;
  }
  wchar_t* copy = units == 0 ? nullptr : static_cast<wchar_t*>(std::malloc(units * sizeof(wchar_t)));
  if (units != 0 && copy == nullptr) {
    return false;
  }
  if (copy != nullptr) {
    std::wmemcpy(copy, prefix, units);
  }
  stack.levels[stack.depth++] = {handle, copy, units};
  return true;
}

// Checks one entry of the directory whose relative path is the first
// `prefix` units of `relative`; a directory is opened and left to be listed.
bool check_entry(const FILE_DIRECTORY_INFORMATION& entry, HANDLE parent, size_t prefix, path_table& table,
                 size_t& files_seen, level_stack& stack) {
  const size_t units = entry.FileNameLength / sizeof(wchar_t);
  if (is_dot_entry(entry) || (prefix == 0 && is_record_file(entry))) {
    return (entry.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
  }
  if ((entry.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || prefix + units + 1 >= path_capacity) {
    return false;
  }
  std::wmemcpy(relative + prefix, entry.FileName, units);
  known_path& slot = slot_of(table, {nullptr, relative, prefix + units});
  known_path* known = slot.key != nullptr ? &slot : nullptr;
  const bool is_directory = (entry.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (known == nullptr || known->directory != is_directory) {
    return false;
  }
  if (is_directory) {
    const HANDLE below = open_level(parent, entry);
    relative[prefix + units] = L'\\';
    if (below == nullptr || !push_level(stack, below, relative, prefix + units + 1)) {
      if (below != nullptr) {
        CloseHandle(below);
      }
      return false;
    }
    return true;
  }
  if (known->seen || static_cast<std::uint64_t>(entry.EndOfFile.QuadPart) != known->size) {
    return false;
  }
  known->seen = true;
  ++files_seen;
  return true;
}

// Lists every level from the top down, each whole before the next, with
// many entries a call; each level below is opened through the one above.
bool walk(HANDLE folder, path_table& table, size_t& files_seen) {
  level_stack stack;
  bool holds = push_level(stack, folder, nullptr, 0);
  while (holds && stack.depth > 0) {
    const pending_level level = stack.levels[--stack.depth];
    if (level.units != 0) {
      std::wmemcpy(relative, level.prefix, level.units);
    }
    std::free(level.prefix);
    for (BOOLEAN restart = TRUE; holds; restart = FALSE) {
      IO_STATUS_BLOCK status_block;
      const NTSTATUS status = NtQueryDirectoryFile(level.handle, nullptr, nullptr, nullptr, &status_block, listing,
                                                   listing_size, FileDirectoryInformation, FALSE, nullptr, restart);
      if (!NT_SUCCESS(status)) {
        break;  // STATUS_NO_MORE_FILES: the level is listed
      }
      for (ULONG at = 0; holds;) {
        const auto& entry = *reinterpret_cast<const FILE_DIRECTORY_INFORMATION*>(listing + at);
        holds = check_entry(entry, level.handle, level.units, table, files_seen, stack);
        if (entry.NextEntryOffset == 0) {
          break;
        }
        at += entry.NextEntryOffset;
      }
    }
    if (level.handle != folder) {
      CloseHandle(level.handle);
    }
  }
  while (stack.depth > 0) {
    const pending_level level = stack.levels[--stack.depth];
    CloseHandle(level.handle);
    std::free(level.prefix);
  }
  std::free(stack.levels);
  return holds;
}

}  // namespace

bool folder_holds_record(HANDLE folder, const cache_record_view& record) {
  path_table table;
  size_t files_seen = 0;
  const bool holds = make_table(record, table) && walk(folder, table, files_seen) && files_seen == table.files;
  std::free(table.slots);
  return holds;
}
