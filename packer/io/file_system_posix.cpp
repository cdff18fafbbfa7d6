/*
 * Answers questions about paths through the stat family of calls and reads directories through one
 * open descriptor. Single lookups and directory entries both end in status_at, which looks at the
 * name itself first and follows it only when it is a link, so the two always classify alike.
 * Absence is an ordinary result for the status, read-only and identity queries, while
 * canonical_path and list_directory throw.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "packer/io/file_system.h"
#include "packer/io/path_text.h"
#include "packer/packer_error.h"

namespace fs = std::filesystem;

namespace {

file_kind kind_of(mode_t mode) {
  return S_ISREG(mode) ? file_kind::regular : S_ISDIR(mode) ? file_kind::directory : file_kind::other;
}

// lstat, then stat where it is a link; `at` is a directory descriptor or
// AT_FDCWD.
file_status status_at(int at, const char* name) {
  struct stat status = {};
  if (fstatat(at, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
    // Whatever the reason for the failure, the default result is given: missing and not a link.
    return {};
  }
  if (!S_ISLNK(status.st_mode)) {
    return {kind_of(status.st_mode), false};
  }
  // With flags 0 the call follows the link. A link to a directory gives {directory, true}; a
  // dangling one fails here and gives {missing, true}.
  if (fstatat(at, name, &status, 0) != 0) {
    return {file_kind::missing, true};
  }
  return {kind_of(status.st_mode), true};
}

}  // namespace

file_status status_of(const fs::path& path) {
  return status_at(AT_FDCWD, path.c_str());
}

bool is_read_only(const fs::path& path) {
  struct stat status = {};
  // Mode 0444 gives true and 0644 false; a failed stat also gives false.
  return stat(path.c_str(), &status) == 0 && (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

std::optional<file_identity> identity_of(const fs::path& path) {
  struct stat status = {};
  if (stat(path.c_str(), &status) != 0) {
    return std::nullopt;
  }
  return file_identity{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

fs::path canonical_path(const fs::path& path) {
  std::error_code error;
  fs::path canonical = fs::canonical(path, error);
  if (error) {
    throw packer_error(error.message());
  }
  return canonical;
}

std::vector<listed_entry> list_directory(const fs::path& directory) {
  const int descriptor = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
  DIR* listing = descriptor < 0 ? nullptr : fdopendir(descriptor);
  if (listing == nullptr) {
    const int error_number = errno;
    // fdopendir takes over the descriptor only when it succeeds, so it is closed by hand only
    // here; later closedir does it.
    if (descriptor >= 0) {
      close(descriptor);
    }
    throw_system_error("cannot read '" + path_text(directory) + "'", error_number);
  }
  std::vector<listed_entry> entries;
  for (;;) {
    // readdir returns null both at the end and on failure, and only errno tells them apart. It is
    // cleared on each round because status_at may have left a value in it.
    errno = 0;
    const dirent* entry = readdir(listing);
    if (entry == nullptr) {
      break;
    }
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
      continue;
    }
    entries.push_back({fs::path(entry->d_name), status_at(dirfd(listing), entry->d_name)});
  }
  // Saved before closedir, which may change errno.
  const int error_number = errno;
  closedir(listing);
  if (error_number != 0) {
    throw_system_error("cannot read '" + path_text(directory) + "'", error_number);
  }
  return entries;
}
