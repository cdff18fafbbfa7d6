/*
 * Keeps a record of the entries noted for a folder: a header with a build id and a count, then
 * each entry's name and size. One half collects it in a single growing buffer and needs its calls
 * in order: begin_cache_record lays down the header, note_cache_entry adds entries,
 * write_cache_record saves the result as a file. The other half, read_cache_record, loads such a
 * file and checks its whole form, so that next_cache_record_entry can step through it without
 * checks of its own.
 */
#include "attached/cache_record.h"

#include <winternl.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "attached/entry_name.h"
#include "attached/format.h"
#include "paths/wide_text.h"

namespace {

namespace layout = built_in_texts_layout;

// The record as it is collected: its bytes so far, the count field filled
// in when it is written. Main thread only.
unsigned char* collected = nullptr;
size_t collected_size = 0;
size_t collected_capacity = 0;
std::uint64_t collected_entries = 0;
bool collecting = false;
bool collection_failed = false;

// The first failed allocation sets `collection_failed` and later appends do nothing, so a record
// with a gap is never written. Capacity doubles: with 65530 bytes held, 10 more need 65540 and the
// buffer grows to 131072.
void append_bytes(const void* data, size_t size) {
  if (collection_failed) {
    return;
  }
  if (collected_size + size > collected_capacity) {
    size_t capacity = collected_capacity == 0 ? 65536 : collected_capacity;
    while (capacity < collected_size + size) {
      capacity *= 2;
    }
    void* grown = std::realloc(collected, capacity);
    if (grown == nullptr) {
      collection_failed = true;
      return;
    }
    collected = static_cast<unsigned char*>(grown);
    collected_capacity = capacity;
  }
  std::memcpy(collected + collected_size, data, size);
  collected_size += size;
}

void append_unit(wchar_t unit) {
  const unsigned char bytes[2] = {static_cast<unsigned char>(unit & 0xFF), static_cast<unsigned char>(unit >> 8)};
  append_bytes(bytes, sizeof bytes);
}

void append_u64(std::uint64_t value) {
  unsigned char bytes[8];
  for (unsigned char& byte : bytes) {
    byte = static_cast<unsigned char>(value);
    value >>= 8;
  }
  append_bytes(bytes, sizeof bytes);
}

// Undoes append_u64, which stores the low byte first: it starts at the last byte and shifts each
// earlier one in below. The bytes 2C 01 and six zeros give 300.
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
    // WriteFile counts in a DWORD, so a larger size goes in parts of 1 GiB. A call that writes
    // nothing counts as a failure, or the loop might not end.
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
  if (record.size - offset < cache_record::name_length_size) {
    return false;
  }
  const size_t units = unit_at(record.bytes + offset);
  offset += cache_record::name_length_size;
  // Sizes are compared with what is left, in this order, so that no subtraction wraps: with 5
  // bytes left, a name of 3 units stops at 5 / 2 = 2.
  if (units == 0 || units >= attached_format::name_capacity ||
      (record.size - offset) / 2 < units || record.size - offset - 2 * units < cache_record::size_field_size) {
    return false;
  }
  wchar_t name[attached_format::name_capacity];
  for (size_t index = 0; index < units; ++index) {
    name[index] = unit_at(record.bytes + offset + 2 * index);
    // The name check below stops at the first 0, so units after one would go unchecked.
    if (name[index] == 0) {
      return false;
    }
  }
  name[units] = 0;
  offset += 2 * units + cache_record::size_field_size;
  return is_safe_entry_name(name);
}

}  // namespace

void begin_cache_record(const wchar_t* build_id) {
  collecting = true;
  append_bytes(cache_record::magic, sizeof cache_record::magic);
  for (size_t index = 0; index < layout::build_id_digits; ++index) {
    append_unit(build_id[index]);
  }
  append_u64(0);  // the count, filled in when written
}

void note_cache_entry(const wchar_t* name, std::uint64_t size) {
  if (!collecting) {
    return;
  }
  // The length goes ahead of the name, which is stored without a terminator. A name noted twice
  // gets two entries.
  const size_t units = std::wcslen(name);
  append_unit(static_cast<wchar_t>(units));
  for (size_t index = 0; index < units; ++index) {
    append_unit(name[index]);
  }
  append_u64(size);
  ++collected_entries;
}

bool write_cache_record(const wchar_t* directory) {
  if (!collecting || collection_failed) {
    return false;
  }
  // From here on further notes are ignored and a second call returns false.
  collecting = false;
  std::uint64_t count = collected_entries;
  for (size_t index = 0; index < 8; ++index) {
    collected[cache_record::count_offset + index] = static_cast<unsigned char>(count);
    count >>= 8;
  }
  wchar_t path[path_capacity] = {};
  const size_t directory_length = std::wcslen(directory);
  const size_t name_length = std::wcslen(reinterpret_cast<const wchar_t*>(cache_record::file_name));
  // The 1 is for the "\"; a path that fits leaves one unit of the zeroed array as terminator.
  if (directory_length + 1 + name_length >= path_capacity) {
    return false;
  }
  std::wmemcpy(path, directory, directory_length);
  path[directory_length] = L'\\';
  std::wmemcpy(path + directory_length + 1, reinterpret_cast<const wchar_t*>(cache_record::file_name), name_length);
  // CREATE_NEW fails when the file exists, so a record already there is left alone.
  const HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  const bool written = write_all(file, collected, collected_size) && FlushFileBuffers(file);
  CloseHandle(file);
  return written;
}

bool read_cache_record(HANDLE folder, const wchar_t* build_id, cache_record_view& record) {
  record = {};
  static_assert(sizeof(wchar_t) == sizeof(char16_t));
  UNICODE_STRING name;
  name.Buffer = const_cast<PWSTR>(reinterpret_cast<const wchar_t*>(cache_record::file_name));
  name.Length = static_cast<USHORT>(sizeof cache_record::file_name - sizeof(char16_t));
  name.MaximumLength = name.Length;
  OBJECT_ATTRIBUTES object;
  InitializeObjectAttributes(&object, &name, OBJ_CASE_INSENSITIVE, folder, nullptr);
  IO_STATUS_BLOCK status_block;
  HANDLE file = nullptr;
  // Opened relative to the folder's handle, not by a path; a link in the file's place is opened
  // itself, not followed.
  if (!NT_SUCCESS(NtOpenFile(&file, GENERIC_READ | SYNCHRONIZE, &object, &status_block, FILE_SHARE_READ,
                             FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT))) {
    return false;
  }
  LARGE_INTEGER size = {};
  bool read = GetFileSizeEx(file, &size) && size.QuadPart >= static_cast<LONGLONG>(cache_record::entries_offset) &&
              static_cast<std::uint64_t>(size.QuadPart) <= cache_record::largest_size;
  if (read) {
    record.size = static_cast<size_t>(size.QuadPart);
    record.bytes = static_cast<unsigned char*>(std::malloc(record.size));
    read = record.bytes != nullptr;
  }
  for (size_t done = 0; read && done < record.size;) {
    DWORD got = 0;
    // A read of 0 bytes means the file ended early; without this test the loop would spin.
    read = ReadFile(file, record.bytes + done, static_cast<DWORD>(record.size - done), &got, nullptr) && got > 0;
    done += got;
  }
  CloseHandle(file);
  // `read` is tested first because `bytes` may still be null here.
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
  for (std::uint64_t index = 0; well_formed && index < record.entry_count; ++index) {
    well_formed = check_entry(record, offset);
  }
  // The counted entries must end exactly at the record's end: a file cut short fails in
  // check_entry, one with bytes left over fails here.
  if (!well_formed || offset != record.size) {
    free_cache_record(record);
    return false;
  }
  return true;
}

// Clearing the view makes a second call harmless, as does a view that never got its bytes.
void free_cache_record(cache_record_view& record) {
  std::free(record.bytes);
  record = {};
}

// Call it at most `entry_count` times on a record that read_cache_record accepted. The name points
// into the record's bytes, unterminated, and is valid until they are freed.
cache_record_entry next_cache_record_entry(const cache_record_view& record, size_t& offset) {
  cache_record_entry entry;
  entry.units = unit_at(record.bytes + offset);
  entry.name = record.bytes + offset + cache_record::name_length_size;
  entry.size = u64_at(entry.name + 2 * entry.units);
  offset += cache_record::name_length_size + 2 * entry.units + cache_record::size_field_size;
  return entry;
}
