/*
 * Collects a cache folder's record in a growing heap buffer, writes it out, and reads it back with
 * full checks. The writing side calls begin_cache_record, note_cache_entry for each entry, then
 * write_cache_record, and frees the builder whatever the outcome. Failures on the way are only
 * remembered in the builder and show when it is written. The reading side walks every entry once
 * in read_cache_record, which is what lets next_cache_record_entry go without bounds checks.
 */
#include "cache/record.h"

#include <winternl.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "attached/entry_name.h"
#include "attached/format.h"
#include "handles/open.h"

namespace {

namespace layout = built_in_texts_layout;

// A failed allocation is sticky: later appends do nothing, so callers need not check each one.
void append_bytes(cache_record_builder& builder, const void* data, size_t size) {
  if (builder.failed) {
    return;
  }
  if (builder.size + size > builder.capacity) {
    size_t capacity = builder.capacity == 0 ? 65536 : builder.capacity;
    // Doubling keeps reallocations few: with 65530 bytes held in 65536, appending 8 needs 65538
    // and the capacity becomes 131072.
    while (capacity < builder.size + size) {
      capacity *= 2;
    }
    // The result is held apart because a failed realloc leaves the old block allocated, and the
    // builder must still own it to free it.
    void* grown = std::realloc(builder.bytes, capacity);
    if (grown == nullptr) {
      builder.failed = true;
      return;
    }
    builder.bytes = static_cast<unsigned char*>(grown);
    builder.capacity = capacity;
  }
  std::memcpy(builder.bytes + builder.size, data, size);
  builder.size += size;
}

void append_unit(cache_record_builder& builder, wchar_t unit) {
  const unsigned char bytes[2] = {static_cast<unsigned char>(unit & 0xFF), static_cast<unsigned char>(unit >> 8)};
  append_bytes(builder, bytes, sizeof bytes);
}

void append_u64(cache_record_builder& builder, std::uint64_t value) {
  unsigned char bytes[8];
  for (unsigned char& byte : bytes) {
    byte = static_cast<unsigned char>(value);
    value >>= 8;
  }
  append_bytes(builder, bytes, sizeof bytes);
}

// Starts at the highest byte, so the result does not depend on the machine's byte order: 02 01 and
// six zero bytes give 258.
std::uint64_t u64_at(const unsigned char* bytes) {
  std::uint64_t value = 0;
  for (size_t index = 8; index-- > 0;) {
    value = value << 8 | bytes[index];
  }
  return value;
}

wchar_t unit_at(const unsigned char* bytes) {
  return static_cast<wchar_t>(bytes[0] | bytes[1] << 8);
}

bool write_all(HANDLE file, const unsigned char* bytes, size_t size) {
  while (size > 0) {
    DWORD written = 0;
    // WriteFile takes a 32-bit length, so larger data goes out in parts of at most 1 GiB. A write
    // that succeeds with no bytes counts as failure, or the loop would not end.
    const DWORD part = size > 1u << 30 ? 1u << 30 : static_cast<DWORD>(size);
    if (!WriteFile(file, bytes, part, &written, nullptr) || written == 0) {
      return false;
    }
    bytes += written;
    size -= written;
  }
  return true;
}

// Whether the entry at `offset` lies inside the record and has a name that
// extraction would write; moves `offset` past it.
bool check_entry(const cache_record_view& record, size_t& offset) {
  // `offset` never passes the record's size, so this subtraction cannot wrap; the checks below
  // keep that true for the next entry.
  if (record.size - offset < cache_record::name_length_size) {
    return false;
  }
  const size_t units = unit_at(record.bytes + offset);
  offset += cache_record::name_length_size;
  // The division comes first so that 2 * units is known to fit before it is subtracted. With 11
  // bytes left and 2 units, 11 / 2 is enough for the name, but the 7 bytes after it cannot hold
  // the size field. A length equal to the capacity is refused too, since the terminator needs a
  // place.
  if (units == 0 || units >= attached_format::name_capacity ||
      (record.size - offset) / 2 < units || record.size - offset - 2 * units < cache_record::size_field_size) {
    return false;
  }
  wchar_t name[attached_format::name_capacity];
  for (size_t index = 0; index < units; ++index) {
    name[index] = unit_at(record.bytes + offset + 2 * index);
    // A zero inside the name would end it early for is_safe_entry_name, while readers of the
    // record take all `units`.
    if (name[index] == 0) {
      return false;
    }
  }
  name[units] = 0;
  offset += 2 * units + cache_record::size_field_size;
  return is_safe_entry_name(name);
}

}  // namespace

void begin_cache_record(cache_record_builder& builder, const wchar_t* build_id) {
  builder = {};
  append_bytes(builder, cache_record::magic, sizeof cache_record::magic);
  for (size_t index = 0; index < layout::build_id_digits; ++index) {
    append_unit(builder, build_id[index]);
  }
  append_u64(builder, 0);  // the count, filled in when written
}

void note_cache_entry(cache_record_builder& builder, const wchar_t* name, std::uint64_t size) {
  const size_t units = std::wcslen(name);
  append_unit(builder, static_cast<wchar_t>(units));
  for (size_t index = 0; index < units; ++index) {
    append_unit(builder, name[index]);
  }
  append_u64(builder, size);
  ++builder.entries;
}

bool write_cache_record(cache_record_builder& builder, HANDLE directory) {
  if (builder.failed || builder.bytes == nullptr) {
    return false;
  }
  std::uint64_t count = builder.entries;
  // The count is known only now, so it overwrites the zeros that begin_cache_record put there, low
  // byte first.
  for (size_t index = 0; index < 8; ++index) {
    builder.bytes[cache_record::count_offset + index] = static_cast<unsigned char>(count);
    count >>= 8;
  }
  HANDLE file = nullptr;
  // FILE_CREATE fails when the name is already there, so an existing record is never overwritten.
  if (!NT_SUCCESS(open_relative(directory, reinterpret_cast<const wchar_t*>(cache_record::file_name),
                                {GENERIC_WRITE, 0, FILE_CREATE, FILE_NON_DIRECTORY_FILE}, file))) {
    return false;
  }
  const bool written = write_all(file, builder.bytes, builder.size) && FlushFileBuffers(file);
  CloseHandle(file);
  return written;
}

void free_cache_record_builder(cache_record_builder& builder) {
  std::free(builder.bytes);
  builder = {};
}

bool read_cache_record(HANDLE folder, const wchar_t* build_id, cache_record_view& record) {
  record = {};
  static_assert(sizeof(wchar_t) == sizeof(char16_t));
  HANDLE file = nullptr;
  if (!NT_SUCCESS(open_relative(folder, reinterpret_cast<const wchar_t*>(cache_record::file_name),
                                {GENERIC_READ, FILE_SHARE_READ, FILE_OPEN, FILE_NON_DIRECTORY_FILE}, file))) {
    return false;
  }
  LARGE_INTEGER size = {};
  // The lower bound makes the reads of the magic, the build id and the count below stay inside the
  // buffer. The upper bound, 2^31, keeps the length within the DWORD that ReadFile takes.
  bool read = GetFileSizeEx(file, &size) && size.QuadPart >= static_cast<LONGLONG>(cache_record::entries_offset) &&
              static_cast<std::uint64_t>(size.QuadPart) <= cache_record::largest_size;
  if (read) {
    record.size = static_cast<size_t>(size.QuadPart);
    record.bytes = static_cast<unsigned char*>(std::malloc(record.size));
    read = record.bytes != nullptr;
  }
  for (size_t done = 0; read && done < record.size;) {
    DWORD got = 0;
    // ReadFile may give less than asked, so the loop goes on; no bytes at all means that the file
    // ended early, and the record is refused.
    read = ReadFile(file, record.bytes + done, static_cast<DWORD>(record.size - done), &got, nullptr) && got > 0;
    done += got;
  }
  CloseHandle(file);
  // After a failed read `bytes` may be null or partly filled, so the comparison must come second.
  if (!read || std::memcmp(record.bytes, cache_record::magic, sizeof cache_record::magic) != 0) {
    free_cache_record(record);
    return false;
  }
  for (size_t index = 0; index < layout::build_id_digits; ++index) {
    if (unit_at(record.bytes + cache_record::build_id_offset + 2 * index) != build_id[index]) {
      free_cache_record(record);
      return false;
    }
  }
  record.entry_count = u64_at(record.bytes + cache_record::count_offset);
  size_t offset = cache_record::entries_offset;
  bool well_formed = record.entry_count > 0;
  // An absurd count does no harm: check_entry fails as soon as the bytes run out.
  for (std::uint64_t index = 0; well_formed && index < record.entry_count; ++index) {
    well_formed = check_entry(record, offset);
  }
  // The entries must end exactly at the end of the file; bytes left over refuse the record as
  // well.
  if (!well_formed || offset != record.size) {
    free_cache_record(record);
    return false;
  }
  return true;
}

void free_cache_record(cache_record_view& record) {
  std::free(record.bytes);
  record = {};
}

// The name points into the record's own bytes, so the entry is valid only until free_cache_record.
// For a name of 5 units `offset` moves by 2 + 10 + 8 = 20.
cache_record_entry next_cache_record_entry(const cache_record_view& record, size_t& offset) {
  cache_record_entry entry;
  entry.units = unit_at(record.bytes + offset);
  entry.name = record.bytes + offset + cache_record::name_length_size;
  entry.size = u64_at(entry.name + 2 * entry.units);
  offset += cache_record::name_length_size + 2 * entry.units + cache_record::size_field_size;
  return entry;
}
