#include "cache/folder_check.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "handles/facts.h"
#include "handles/tree_walk.h"

namespace {

constexpr ACCESS_MASK level_access = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES;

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

struct folder_check {
  path_table& table;
  size_t files_seen = 0;
};

// Every entry is a path the record names, of its kind (and a file of its
// size, met once), or the record itself at the top; no reparse point.
walk_step check_entry(void* context, const walk_entry& entry) {
  folder_check& check = *static_cast<folder_check*>(context);
  if (shows_reparse_point(entry.listed.FileAttributes) || entry.relative == nullptr) {
    return walk_step::stop;
  }
  if (is_record_file(entry)) {
    return walk_step::next;
  }
  known_path& slot = slot_of(check.table, {nullptr, entry.relative, entry.relative_units});
  const bool is_directory = (entry.listed.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (slot.key == nullptr || slot.directory != is_directory) {
    return walk_step::stop;
  }
  if (is_directory) {
    return walk_step::enter;
  }
  if (slot.seen || static_cast<std::uint64_t>(entry.listed.EndOfFile.QuadPart) != slot.size) {
    return walk_step::stop;
  }
  slot.seen = true;
  ++check.files_seen;
  return walk_step::next;
}

walk_step refuse_entry(void*, const walk_entry&) {
  return walk_step::stop;
}

}  // namespace

bool folder_holds_record(HANDLE folder, const cache_record_view& record) {
  path_table table;
  folder_check check = {table};
  const bool holds = make_table(record, table) &&
                     walk_tree(folder, {check_entry, refuse_entry, nullptr, &check, level_access}) &&
                     check.files_seen == table.files;
  std::free(table.slots);
  return holds;
}
