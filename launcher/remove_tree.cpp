#include "launcher/remove_tree.h"

#include <windows.h>

#include <cstdlib>
#include <cwchar>

namespace {

// The longest path the system handles, in "\\?\" form.
constexpr size_t long_path_capacity = 32768;

struct open_directory {
  HANDLE search;
  size_t path_length;
  DWORD attributes;
};

struct directory_stack {
  open_directory* levels = nullptr;
  size_t depth = 0;
  size_t capacity = 0;
};

bool append(wchar_t* path, size_t& length, const wchar_t* text) {
  const size_t text_length = std::wcslen(text);
  if (length + text_length >= long_path_capacity) {
    return false;
  }
  std::wmemcpy(path + length, text, text_length + 1);
  length += text_length;
  return true;
}

// "\\?\" paths reach past 260 units but skip the system's normalisation, so
// the path is made full first.
bool make_long_path(const wchar_t* directory, wchar_t* path, size_t& length) {
  wchar_t* full = static_cast<wchar_t*>(std::malloc(long_path_capacity * sizeof(wchar_t)));
  if (full == nullptr) {
    return false;
  }
  const DWORD full_length = GetFullPathNameW(directory, long_path_capacity, full, nullptr);
  bool made = full_length != 0 && full_length < long_path_capacity;
  length = 0;
  path[0] = 0;
  if (made) {
    if (std::wcsncmp(full, L"\\\\?\\", 4) == 0) {
      made = append(path, length, full);
    } else if (std::wcsncmp(full, L"\\\\", 2) == 0) {
      made = append(path, length, L"\\\\?\\UNC\\") && append(path, length, full + 2);
    } else {
      made = append(path, length, L"\\\\?\\") && append(path, length, full);
    }
  }
  std::free(full);
  return made;
}

void clear_read_only(const wchar_t* path, DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    SetFileAttributesW(path, attributes & ~FILE_ATTRIBUTE_READONLY);
  }
}

// A junction or symbolic link goes through a handle to the link itself,
// and only when that handle shows the reparse point: Wine hands out the
// target for a Linux link even so (and its RemoveDirectoryW would remove an
// empty target), and such a link is then left where it is.
void remove_reparse_point(const wchar_t* path) {
  const HANDLE link = CreateFileW(path, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (link == INVALID_HANDLE_VALUE) {
    return;
  }
  FILE_ATTRIBUTE_TAG_INFO tag = {};
  if (GetFileInformationByHandleEx(link, FileAttributeTagInfo, &tag, sizeof tag) &&
      (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    if ((tag.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
      FILE_BASIC_INFO basic = {};  // zero times: left as they are
      basic.FileAttributes = tag.FileAttributes & ~FILE_ATTRIBUTE_READONLY;
      SetFileInformationByHandle(link, FileBasicInfo, &basic, sizeof basic);
    }
    FILE_DISPOSITION_INFO disposition = {TRUE};
    SetFileInformationByHandle(link, FileDispositionInfo, &disposition, sizeof disposition);
  }
  CloseHandle(link);
}

void remove_leaf(const wchar_t* path, DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    remove_reparse_point(path);
    return;
  }
  clear_read_only(path, attributes);
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    RemoveDirectoryW(path);
  } else {
    DeleteFileW(path);
  }
}

bool is_dot_entry(const wchar_t* name) {
  return name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0));
}

// Starts listing the directory at `path` and pushes it. False, with nothing
// pushed, when it cannot be listed or the stack cannot grow; `entry` then
// holds nothing.
bool push_directory(directory_stack& stack, wchar_t* path, size_t length, DWORD attributes,
                    WIN32_FIND_DATAW& entry, bool& have_entry) {
  if (stack.depth == stack.capacity) {
    const size_t capacity = stack.capacity == 0 ? 16 : 2 * stack.capacity;
    void* grown = std::realloc(stack.levels, capacity * sizeof(open_directory));
    if (grown == nullptr) {
      return false;
    }
    stack.levels = static_cast<open_directory*>(grown);
    stack.capacity = capacity;
  }
  size_t pattern_length = length;
  if (!append(path, pattern_length, L"\\*")) {
    return false;
  }
  const HANDLE search =
      FindFirstFileExW(path, FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
  path[length] = 0;
  if (search == INVALID_HANDLE_VALUE) {
    return false;
  }
  stack.levels[stack.depth++] = {search, length, attributes};
  have_entry = true;
  return true;
}

}  // namespace

// Depth first without recursion: a tree can be thousands of levels deep, and
// the console handler's thread has only the default stack.
void remove_directory_tree(const wchar_t* directory) {
  wchar_t* path = static_cast<wchar_t*>(std::malloc(long_path_capacity * sizeof(wchar_t)));
  size_t length = 0;
  if (path == nullptr || !make_long_path(directory, path, length)) {
    std::free(path);
    return;
  }
  const DWORD root_attributes = GetFileAttributesW(path);
  if (root_attributes == INVALID_FILE_ATTRIBUTES || (root_attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    std::free(path);
    return;
  }
  if ((root_attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    remove_leaf(path, root_attributes);
    std::free(path);
    return;
  }

  directory_stack stack;
  WIN32_FIND_DATAW entry;
  bool have_entry = false;
  if (!push_directory(stack, path, length, root_attributes, entry, have_entry)) {
    remove_leaf(path, root_attributes);
  }
  while (stack.depth > 0) {
    open_directory& current = stack.levels[stack.depth - 1];
    if (!have_entry) {
      // Everything in it is gone, as far as it would go: the directory next.
      FindClose(current.search);
      length = current.path_length;
      path[length] = 0;
      remove_leaf(path, current.attributes);
      --stack.depth;
      if (stack.depth > 0) {
        open_directory& parent = stack.levels[stack.depth - 1];
        length = parent.path_length;
        path[length] = 0;
        have_entry = FindNextFileW(parent.search, &entry) != FALSE;
      }
      continue;
    }

    size_t entry_length = length;
    if (!is_dot_entry(entry.cFileName) && append(path, entry_length, L"\\") &&
        append(path, entry_length, entry.cFileName)) {
      const DWORD attributes = entry.dwFileAttributes;
      const bool real_directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                                  (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
      if (real_directory && push_directory(stack, path, entry_length, attributes, entry, have_entry)) {
        length = entry_length;
        continue;
      }
      remove_leaf(path, attributes);
    }
    path[length] = 0;
    have_entry = FindNextFileW(stack.levels[stack.depth - 1].search, &entry) != FALSE;
  }
  std::free(stack.levels);
  std::free(path);
}
