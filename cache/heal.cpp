#include "cache/heal.h"

#include <cstdint>

#include "attached/entry_name.h"
#include "attached/entry_stream.h"
#include "attached/reader.h"
#include "handles/open.h"
#include "paths/entry_directories.h"

namespace {

constexpr DWORD chunk_size = 65536;
constexpr ACCESS_MASK writing_access = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY;
// As the folder is held: others may read and write, none may delete.
constexpr ULONG folder_sharing = FILE_SHARE_READ | FILE_SHARE_WRITE;

unsigned char chunk[chunk_size];
entry_name_text name;

HANDLE open_for_writing() {
  size_t leaf = 0;
  bool temporary = false;
  const HANDLE directory = entry_directory(name, leaf, temporary);
  if (directory == nullptr) {
    return nullptr;
  }
  HANDLE file = nullptr;
  open_relative(directory, name + leaf, {GENERIC_WRITE, FILE_SHARE_READ, FILE_OVERWRITE_IF, FILE_NON_DIRECTORY_FILE},
                file);
  if (temporary) {
    CloseHandle(directory);
  }
  return file;
}

bool write_all(HANDLE file, const unsigned char* bytes, DWORD length) {
  while (length > 0) {
    DWORD written = 0;
    if (!WriteFile(file, bytes, length, &written, nullptr) || written == 0) {
      return false;
    }
    bytes += written;
    length -= written;
  }
  return true;
}

// One entry's content, into `file` when there is one, else read past.
bool copy_content(std::uint64_t remaining, HANDLE file) {
  while (remaining > 0) {
    const DWORD length = remaining < chunk_size ? static_cast<DWORD>(remaining) : chunk_size;
    read_attached_data(chunk, length);
    if (file != nullptr && !write_all(file, chunk, length)) {
      return false;
    }
    remaining -= length;
  }
  return file == nullptr || FlushFileBuffers(file) != FALSE;
}

bool write_damaged_files(const record_paths& paths) {
  for (;;) {
    read_entry_name(name);
    if (name[0] == 0) {
      check_attached_digest();
      return true;
    }
    const std::uint64_t size = read_entry_size();
    HANDLE file = nullptr;
    if (is_safe_entry_name(name) && needs_writing(paths, name)) {
      file = open_for_writing();
      if (file == nullptr) {
        return false;
      }
    }
    const bool copied = copy_content(size, file);
    if (file != nullptr) {
      CloseHandle(file);
    }
    if (!copied) {
      return false;
    }
  }
}

}  // namespace

bool heal_cache_folder(HANDLE folder, const record_paths& paths) {
  HANDLE root = nullptr;
  if (!NT_SUCCESS(open_relative(folder, L"", {writing_access, folder_sharing, FILE_OPEN, FILE_DIRECTORY_FILE}, root))) {
    return false;
  }
  open_attached_data();
  begin_entry_directories(root);
  const bool healed = write_damaged_files(paths);
  end_entry_directories();
  close_attached_data();
  CloseHandle(root);
  return healed;
}
