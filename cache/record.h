#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "cache/record_format.h"

// The completion record of a cache folder (its layout in
// cache_record_format.h): collected while extraction writes the entries,
// written last, and read back by a later start.

// The record as it is collected: its bytes so far in heap memory, the
// count field filled in when it is written. A record that memory could not
// hold is `failed` and never written.
struct cache_record_builder {
  unsigned char* bytes = nullptr;
  size_t size = 0;
  size_t capacity = 0;
  std::uint64_t entries = 0;
  bool failed = false;
};

// Starts a record that names `build_id` (its build_id_digits units).
void begin_cache_record(cache_record_builder& builder, const wchar_t* build_id);

// Notes an entry, in the order of the attached data.
void note_cache_entry(cache_record_builder& builder, const wchar_t* name, std::uint64_t size);

// Writes the record as a new file in the held `directory`, through its
// handle, flushed to the disk before it is closed. False when the record
// could not be collected whole or the file cannot be written.
bool write_cache_record(cache_record_builder& builder, HANDLE directory);
void free_cache_record_builder(cache_record_builder& builder);

// A record read back, checked against its layout: the whole file in heap
// memory that free_cache_record releases.
struct cache_record_view {
  unsigned char* bytes = nullptr;
  size_t size = 0;
  std::uint64_t entry_count = 0;
};

// One entry of a record: its name (`units` UTF-16 units, little-endian, at
// `name`) and size.
struct cache_record_entry {
  const unsigned char* name;
  size_t units;
  std::uint64_t size;
};

// Reads the record in the folder held by `folder`, opened through that
// handle. True when it is a record of this layout whose every entry is an
// entry name the launcher writes, with at least one entry, and it names
// `build_id`.
bool read_cache_record(HANDLE folder, const wchar_t* build_id, cache_record_view& record);
void free_cache_record(cache_record_view& record);

// The entry at `offset` (start with cache_record_first_entry) of a record
// read_cache_record accepted; moves `offset` to the next.
inline constexpr size_t cache_record_first_entry = cache_record::entries_offset;
cache_record_entry next_cache_record_entry(const cache_record_view& record, size_t& offset);

// The unit at `index` of an entry's name.
inline wchar_t cache_record_unit(const cache_record_entry& entry, size_t index) {
  return static_cast<wchar_t>(entry.name[2 * index] | entry.name[2 * index + 1] << 8);
}
