/*
 * Gives the file system queries their Windows form, passing each path through system_path before a
 * system call. Attributes and reparse tags, whether looked up for one path or found in a directory
 * listing, meet in status_from, which opens a file only when it has to see through a link.
 * Identity and canonical path need a handle to the target, opened for attributes alone. Status,
 * read-only and identity queries turn failure into a plain result; the other two throw.
 */
#include <windows.h>

#include "handles/facts.h"
#include "handles/open.h"
#include "packer/io/file_system.h"
#include "packer/io/path_text.h"
#include "packer/io/windows_system.h"
#include "packer/packer_error.h"

namespace fs = std::filesystem;

namespace {

// Symbolic links and junctions name another place; other reparse points
// (cloud placeholders, deduplicated files) are the file itself. Wine shows
// a Linux link as a reparse point with no tag.
bool is_link(DWORD attributes, DWORD tag) {
  // A symbolic link's tag, 0xA000000C, has the name surrogate bit 0x20000000 set, so it counts as
  // a link. The attribute is tested first because the tag means nothing without it.
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && (tag == 0 || IsReparseTagNameSurrogate(tag));
}

// What a link leads to: opened through it, as a program would.
file_kind kind_through(const std::wstring& path) {
  // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a directory. Without
  // FILE_FLAG_OPEN_REPARSE_POINT the link is followed, so a failed open is reported as a missing
  // target.
  const HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return file_kind::missing;
  }
  BY_HANDLE_FILE_INFORMATION information = {};
  const bool known = GetFileInformationByHandle(handle, &information) != 0;
  const bool disk = GetFileType(handle) == FILE_TYPE_DISK;
  CloseHandle(handle);
  if (!known || !disk) {
    return file_kind::other;
  }
  return (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? file_kind::directory : file_kind::regular;
}

file_status status_from(const std::wstring& path, DWORD attributes, DWORD tag) {
  // Links come first: the directory attribute of a link describes the link, not what it leads to,
  // and would hide a dangling one.
  if (is_link(attributes, tag)) {
    return {kind_through(path), true};
  }
  if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) {
    return {file_kind::other, false};
  }
  return {(attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? file_kind::directory : file_kind::regular, false};
}

}  // namespace

file_status status_of(const fs::path& path) {
  const std::wstring system = system_path(path);
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  if (!GetFileAttributesExW(system.c_str(), GetFileExInfoStandard, &data)) {
    return {};
  }
  // The attribute query does not return the reparse tag; a name search does, in dwReserved0. If
  // the search fails the tag stays 0, and is_link then takes the entry for a link.
  DWORD tag = 0;
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    WIN32_FIND_DATAW found = {};
    const HANDLE search = FindFirstFileExW(system.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search != INVALID_HANDLE_VALUE) {
      tag = found.dwReserved0;
      FindClose(search);
    }
  }
  return status_from(system, data.dwFileAttributes, tag);
}

bool is_read_only(const fs::path& path) {
  const DWORD attributes = GetFileAttributesW(system_path(path).c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing file would pass
  // for read-only.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

std::optional<file_identity> identity_of(const fs::path& path) {
  const HANDLE handle = CreateFileW(system_path(path).c_str(), FILE_READ_ATTRIBUTES, share_all, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return std::nullopt;
  }
  handle_identity identity;
  const bool known = read_identity(handle, identity);
  CloseHandle(handle);
  if (!known) {
    return std::nullopt;
  }
  return file_identity{identity.volume, identity.index};
}

fs::path canonical_path(const fs::path& path) {
  const HANDLE handle = CreateFileW(system_path(path).c_str(), FILE_READ_ATTRIBUTES, share_all, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    throw packer_error(windows_error_text(GetLastError()));
  }
  std::wstring final_path(MAX_PATH, L'\0');
  DWORD length = 0;
  for (;;) {
    // On success the length excludes the terminator; when the buffer is too small it is the size
    // needed, terminator included. A name of 300 characters returns 301 for the first buffer of
    // 260, then 300 for one of 301, which ends the loop. A failure returns 0 and ends it too.
    length = GetFinalPathNameByHandleW(handle, final_path.data(), static_cast<DWORD>(final_path.size()),
                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length < final_path.size()) {
      break;
    }
    final_path.resize(length);
  }
  // Read before CloseHandle can change it; it is looked at only when the length is 0.
  const DWORD code = GetLastError();
  CloseHandle(handle);
  // Wine gives no final name for a path of MAX_PATH or more and asks for a
  // larger buffer without end; the full path is the best it offers then.
  if (length == 0 && code == ERROR_MORE_DATA) {
    return fs::path(plain_path(system_path(path)));
  }
  if (length == 0) {
    throw packer_error(windows_error_text(code));
  }
  final_path.resize(length);
  return fs::path(plain_path(final_path));
}

std::vector<listed_entry> list_directory(const fs::path& directory) {
  const std::wstring system = system_path(directory);
  const std::wstring pattern = system + (system.back() == L'\\' ? L"*" : L"\\*");
  WIN32_FIND_DATAW found = {};
  const HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                         FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) {
    throw_windows_error("cannot read '" + path_text(directory) + "'", GetLastError());
  }
  std::vector<listed_entry> entries;
  // The search has already delivered its first entry, so the body runs before the first
  // FindNextFileW. A continue still goes through the loop condition and so moves on to the next
  // entry.
  do {
    const std::wstring_view name = found.cFileName;
    if (name == L"." || name == L"..") {
      continue;
    }
    const std::wstring full = system + (system.back() == L'\\' ? L"" : L"\\") + std::wstring(name);
    entries.push_back({fs::path(std::wstring(name)), status_from(full, found.dwFileAttributes, found.dwReserved0)});
  } while (FindNextFileW(search, &found));
  // FindNextFileW returns false at the end and on failure alike; the code, taken before FindClose,
  // tells which it was.
  const DWORD code = GetLastError();
  FindClose(search);
  if (code != ERROR_NO_MORE_FILES) {
    throw_windows_error("cannot read '" + path_text(directory) + "'", code);
  }
  return entries;
}
