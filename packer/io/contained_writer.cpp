/*
 * Writes files below a root directory, walking down with one directory descriptor at a time.
 * begin_file enters the levels and opens a temporary file there, write fills it, and end_file
 * closes it and renames it to its final name, so the three must be called in that order. They
 * share the directory and file descriptors, with -1 for none; close_file drops an unfinished file.
 */
#include "packer/io/contained_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "packer/archive/attached_entries.h"

namespace {

// O_NOFOLLOW covers only the last part of a path, so openat must be handed one component at a
// time.
constexpr int directory_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

int open_or_make_directory(int parent, const std::string& name) {
  int descriptor = openat(parent, name.c_str(), directory_flags);
  if (descriptor < 0 && errno == ENOENT) {
    // EEXIST is no failure: another process may have made the name meanwhile, and the second
    // openat finds out whether it is a directory.
    if (mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) {
      return -1;
    }
    descriptor = openat(parent, name.c_str(), directory_flags);
  }
  return descriptor;
}

}  // namespace

contained_writer::contained_writer(const std::filesystem::path& root) : root_(root) {
  std::error_code error;
  std::filesystem::create_directories(root, error);
  root_descriptor_ = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root_descriptor_ < 0) {
    throw visitor_error("cannot open the directory '" + root.string() + "': " + std::strerror(errno));
  }
}

contained_writer::~contained_writer() {
  close_file();
  if (root_descriptor_ >= 0) {
    close(root_descriptor_);
  }
}

void contained_writer::begin_file(const std::vector<std::string>& components) {
  close_file();
  shown_name_ = root_.string();
  // A duplicate, because the loop closes each level it leaves and the root must stay open for the
  // next file.
  directory_descriptor_ = dup(root_descriptor_);
  if (directory_descriptor_ < 0) {
    fail("cannot open", errno);
  }
  for (size_t index = 0; index + 1 < components.size(); ++index) {
    shown_name_ += "/" + components[index];
    const int next = open_or_make_directory(directory_descriptor_, components[index]);
    const int error_number = errno;
    close(directory_descriptor_);
    directory_descriptor_ = next;
    if (next < 0) {
      fail("cannot make the directory", error_number);
    }
  }
  leaf_ = components.back();
  shown_name_ += "/" + leaf_;
  temporary_name_ = ".feldro-extract." + std::to_string(getpid()) + "." + std::to_string(++file_count_);
  file_descriptor_ = openat(directory_descriptor_, temporary_name_.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (file_descriptor_ < 0) {
    fail("cannot write", errno);
  }
}

void contained_writer::write(const unsigned char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(file_descriptor_, data, size);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      // A write of 0 bytes sets no errno, so it is told as a full disk.
      fail("cannot write", written < 0 ? errno : ENOSPC);
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
}

void contained_writer::end_file() {
  const int descriptor = file_descriptor_;
  // Forgotten before the close, so that close_file cannot close the same number twice.
  file_descriptor_ = -1;
  if (close(descriptor) != 0) {
    const int error_number = errno;
    unlinkat(directory_descriptor_, temporary_name_.c_str(), 0);
    fail("cannot write", error_number);
  }
  if (renameat(directory_descriptor_, temporary_name_.c_str(), directory_descriptor_, leaf_.c_str()) != 0) {
    const int error_number = errno;
    unlinkat(directory_descriptor_, temporary_name_.c_str(), 0);
    fail("cannot write", error_number);
  }
  close(directory_descriptor_);
  directory_descriptor_ = -1;
}

void contained_writer::close_file() {
  // Only a file that end_file has not taken over still has its descriptor here, so its temporary
  // name goes too.
  if (file_descriptor_ >= 0) {
    close(file_descriptor_);
    unlinkat(directory_descriptor_, temporary_name_.c_str(), 0);
    file_descriptor_ = -1;
  }
  if (directory_descriptor_ >= 0) {
    close(directory_descriptor_);
    directory_descriptor_ = -1;
  }
}

void contained_writer::fail(const std::string& what, int error_number) const {
  throw visitor_error(what + " '" + shown_name_ + "': " + std::strerror(error_number));
}
