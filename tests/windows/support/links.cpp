/*
 * Makes, re-points and removes links by the means each platform offers. Under Wine, making and
 * removing are handed to Linux commands; on Windows, make_link chooses between a junction and a
 * symbolic link by looking at the target. A new junction and a re-pointed one both go through
 * point_junction, which writes mount-point data onto a directory that already exists. Removal
 * looks at the path's own attributes first, so that a link goes without its target.
 */
#include "tests/windows/support/links.h"

#include <windows.h>
#include <winioctl.h>

#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "tests/windows/support/linux_commands.h"
#include "tests/windows/support/platform.h"
#include "tests/windows/support/scratch_directory.h"

namespace {

// The mount-point form of a reparse buffer, as the file system takes it
// (the SDK declares it only for drivers).
struct mount_point_header {
  // The fields add up to 16 bytes without padding, so the struct can be copied as it is to the
  // front of the buffer. Offsets and lengths are in bytes, not characters; the two offsets count
  // from the end of this header, and the lengths leave out the terminators.
  DWORD tag;
  WORD data_length;
  WORD reserved;
  WORD substitute_offset;
  WORD substitute_length;
  WORD print_offset;
  WORD print_length;
};

std::wstring full_path(const std::wstring& path) {
  std::vector<wchar_t> buffer(32768);
  const DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
  // When the buffer is too small the call returns the size it needs, not 0, so both cases are
  // checked. A relative target is resolved against the current directory, because a junction
  // stores an absolute path.
  if (length == 0 || length >= buffer.size()) {
    throw std::runtime_error("no full path for a link's target");
  }
  return std::wstring(buffer.data(), length);
}

// Sets the mount point of the existing directory `link` to `target`: made a
// junction, or one re-pointed in one step.
bool point_junction(const std::wstring& link, const std::wstring& target) {
  const std::wstring print = full_path(target);
  const std::wstring substitute = L"\\??\\" + print;
  const WORD substitute_bytes = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
  const WORD print_bytes = static_cast<WORD>(print.size() * sizeof(wchar_t));
  // Both names, each followed by its terminator, after the header.
  std::vector<unsigned char> buffer(sizeof(mount_point_header) + substitute_bytes + print_bytes + 2 * sizeof(wchar_t));
  mount_point_header header = {};
  header.tag = IO_REPARSE_TAG_MOUNT_POINT;
  // The length leaves out the first 8 bytes, up to substitute_offset. For the target C:\t the
  // names take 16 and 8 bytes, so the buffer has 16 + 16 + 8 + 4 = 44 bytes, data_length is 36 and
  // print_offset is 18.
  header.data_length = static_cast<WORD>(buffer.size() - offsetof(mount_point_header, substitute_offset));
  header.substitute_length = substitute_bytes;
  header.print_offset = static_cast<WORD>(substitute_bytes + sizeof(wchar_t));
  header.print_length = print_bytes;
  std::memcpy(buffer.data(), &header, sizeof header);
  // The terminators are not copied: the vector starts out as zeros, and the gap after each name
  // stays so.
  std::memcpy(buffer.data() + sizeof header, substitute.data(), substitute_bytes);
  std::memcpy(buffer.data() + sizeof header + header.print_offset, print.data(), print_bytes);

  // Backup semantics are needed to open a directory at all. Opening the reparse point itself
  // matters when re-pointing: without that flag the call would open the old target and the change
  // would land there.
  const HANDLE directory = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (directory == INVALID_HANDLE_VALUE) {
    return false;
  }
  DWORD returned = 0;
  // One call replaces the old mount point, so there is no moment without a link. The directory
  // must be empty for it to succeed.
  const bool pointed = DeviceIoControl(directory, FSCTL_SET_REPARSE_POINT, buffer.data(),
                                       static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr);
  CloseHandle(directory);
  return pointed;
}

void make_junction(const std::wstring& target, const std::wstring& link) {
  if (!CreateDirectoryW(link.c_str(), nullptr)) {
    throw std::runtime_error("cannot make the junction's directory");
  }
  // On failure the new directory is taken away again, so that no plain directory stays where a
  // link was asked for.
  if (!point_junction(link, target)) {
    RemoveDirectoryW(link.c_str());
    throw std::runtime_error("cannot make a junction");
  }
}

}  // namespace

void make_link(const std::wstring& target, const std::wstring& link) {
  if (runs_under_wine()) {
    make_linux_link(target, link);
    return;
  }
  // The target decides the kind of link, so it should exist first: a missing one has no attributes
  // and is treated as a file.
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    make_junction(target, link);
    return;
  }
  // A symbolic link to a file needs the right to make one: an elevated run,
  // or developer mode for the flag.
  if (!CreateSymbolicLinkW(link.c_str(), full_path(target).c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    throw std::runtime_error("cannot make a symbolic link to a file (it needs an elevated run or developer mode)");
  }
}

void repoint_junction(const std::wstring& link, const std::wstring& target) {
  if (!point_junction(link, target)) {
    throw std::runtime_error("cannot re-point a junction");
  }
}

void remove_without_following(const std::wstring& path) {
  if (runs_under_wine()) {
    remove_with_linux_rm(path);
    return;
  }
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return;
  }
  // This test must come before the one for directories, as a junction carries both attributes and
  // would otherwise be removed as a tree.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    // A link goes by itself, whatever it leads to.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      RemoveDirectoryW(path.c_str());
    } else {
      DeleteFileW(path.c_str());
    }
  } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    remove_directory_tree(path);
  } else {
    // DeleteFileW refuses a read-only file, so the attribute is cleared first. Failures here are
    // not reported to the caller.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(path.c_str());
  }
}

bool can_link_to_files() {
  if (runs_under_wine()) {
    return true;
  }
  wchar_t temp[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, temp);
  // Tries a real link, since either an elevated run or developer mode will do. The process id
  // keeps test programs that run at the same time apart, and GetTempPathW ends its path with a
  // backslash, so the name can follow directly.
  const std::wstring target = std::wstring(temp) + L"feldro-link-target-" + std::to_wstring(GetCurrentProcessId());
  const std::wstring link = target + L".link";
  write_file(target, "");
  const bool made =
      CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != FALSE;
  // Deleting the link removes only the link, and does no harm if none was made; the target needs
  // its own call.
  DeleteFileW(link.c_str());
  DeleteFileW(target.c_str());
  return made;
}
