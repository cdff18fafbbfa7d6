#include "launcher/remove_tree.h"

#include <cstdlib>

#include "paths/native_calls.h"
#include "paths/native_open.h"

namespace {

// One entry's information with a name of the longest a component can have.
constexpr size_t entry_buffer_size = sizeof(FILE_DIRECTORY_INFORMATION) + 256 * sizeof(wchar_t);

constexpr ACCESS_MASK leaf_access = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE;
constexpr ACCESS_MASK directory_access = leaf_access | FILE_LIST_DIRECTORY | FILE_TRAVERSE;
constexpr ULONG share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

struct open_directory {
  HANDLE handle;
  bool listed;  // false until its listing was started from the beginning
};

struct directory_stack {
  open_directory* levels = nullptr;
  size_t depth = 0;
  size_t capacity = 0;
};

bool push(directory_stack& stack, HANDLE directory) {
  if (stack.depth == stack.capacity) {
    const size_t capacity = stack.capacity == 0 ? 16 : 2 * stack.capacity;
    void* grown = std::realloc(stack.levels, capacity * sizeof(open_directory));
    if (grown == nullptr) {
      return false;
    }
    stack.levels = static_cast<open_directory*>(grown);
    stack.capacity = capacity;
  }
  stack.levels[stack.depth++] = {directory, false};
  return true;
}

bool is_plain_directory(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

// Read-only files and directories refuse deletion until the flag is cleared.
bool mark_for_deletion(HANDLE opened, DWORD attributes) {
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    FILE_BASIC_INFO basic = {};  // zero times: left as they are
    // Zero attributes would mean "unchanged".
    basic.FileAttributes = attributes & ~FILE_ATTRIBUTE_READONLY;
    if (basic.FileAttributes == 0) {
      basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    }
    SetFileInformationByHandle(opened, FileBasicInfo, &basic, sizeof basic);
  }
  FILE_DISPOSITION_INFO disposition = {TRUE};
  return SetFileInformationByHandle(opened, FileDispositionInfo, &disposition, sizeof disposition) != FALSE;
}

bool is_dot_entry(const FILE_DIRECTORY_INFORMATION& entry) {
  const ULONG length = entry.FileNameLength / sizeof(wchar_t);
  return entry.FileName[0] == L'.' && (length == 1 || (length == 2 && entry.FileName[1] == L'.'));
}

// Removes one entry of `parent`, or opens it as the next level. True when
// it pushed a directory to enter.
bool remove_entry(directory_stack& stack, HANDLE parent, const FILE_DIRECTORY_INFORMATION& entry) {
  const bool listed_as_link = (entry.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  const bool listed_as_directory = (entry.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (listed_as_directory && !listed_as_link) {
    const HANDLE directory = open_listed_entry(parent, entry, directory_access, FILE_DIRECTORY_FILE);
    if (directory != nullptr && is_plain_directory(handle_attributes(directory)) && push(stack, directory)) {
      return true;
    }
    if (directory != nullptr) {
      CloseHandle(directory);
    }
    return false;
  }
  const HANDLE leaf = open_listed_entry(parent, entry, leaf_access, 0);
  if (leaf == nullptr) {
    return false;
  }
  // Wine opens the target of a Linux link even so; only what the handle
  // shows to be a link (or a plain file, as listed) is removed.
  const DWORD attributes = handle_attributes(leaf);
  const bool shows_link = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  const bool shows_file = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  if (listed_as_link ? shows_link : (shows_file && !shows_link)) {
    mark_for_deletion(leaf, attributes);
  }
  CloseHandle(leaf);
  return false;
}

bool is_empty(HANDLE directory, unsigned char (&buffer)[entry_buffer_size]) {
  for (BOOLEAN restart = TRUE;; restart = FALSE) {
    IO_STATUS_BLOCK status_block;
    const NTSTATUS status = NtQueryDirectoryFile(directory, nullptr, nullptr, nullptr, &status_block, buffer,
                                                 sizeof buffer, FileDirectoryInformation, TRUE, nullptr, restart);
    if (!NT_SUCCESS(status)) {
      return status == status_no_more_files;
    }
    if (!is_dot_entry(*reinterpret_cast<const FILE_DIRECTORY_INFORMATION*>(buffer))) {
      return false;
    }
  }
}

}  // namespace

// Depth first without recursion: a tree can be thousands of levels deep, and
// the console handler's thread has only the default stack.
bool remove_tree_contents(HANDLE root) {
  alignas(FILE_DIRECTORY_INFORMATION) unsigned char buffer[entry_buffer_size];
  directory_stack stack;
  if (!push(stack, root)) {
    return false;
  }
  while (stack.depth > 0) {
    open_directory& current = stack.levels[stack.depth - 1];
    IO_STATUS_BLOCK status_block;
    const NTSTATUS status =
        NtQueryDirectoryFile(current.handle, nullptr, nullptr, nullptr, &status_block, buffer, sizeof buffer,
                             FileDirectoryInformation, TRUE, nullptr, current.listed ? FALSE : TRUE);
    current.listed = true;
    if (NT_SUCCESS(status)) {
      const auto& entry = *reinterpret_cast<const FILE_DIRECTORY_INFORMATION*>(buffer);
      if (!is_dot_entry(entry)) {
        remove_entry(stack, current.handle, entry);
      }
      continue;
    }
    // The listing is over: a directory below the root goes next, through its
    // own handle; one that still holds something refuses the mark.
    --stack.depth;
    if (stack.depth > 0) {
      mark_for_deletion(current.handle, handle_attributes(current.handle));
      CloseHandle(current.handle);
    }
  }
  std::free(stack.levels);
  return is_empty(root, buffer);
}

bool remove_directory_if_same(const wchar_t* path, const BY_HANDLE_FILE_INFORMATION& identity) {
  const HANDLE directory = CreateFileW(path, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE,
                                       share_all, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (directory == INVALID_HANDLE_VALUE) {
    return false;
  }
  BY_HANDLE_FILE_INFORMATION found = {};
  const DWORD attributes = handle_attributes(directory);
  const bool same = GetFileInformationByHandle(directory, &found) && is_plain_directory(attributes) &&
                    found.dwVolumeSerialNumber == identity.dwVolumeSerialNumber &&
                    found.nFileIndexHigh == identity.nFileIndexHigh && found.nFileIndexLow == identity.nFileIndexLow;
  const bool marked = same && mark_for_deletion(directory, attributes);
  CloseHandle(directory);
  return marked;
}

bool remove_held_directory(HANDLE directory) {
  const bool removed = remove_tree_contents(directory) && mark_for_deletion(directory, handle_attributes(directory));
  CloseHandle(directory);
  return removed;
}
