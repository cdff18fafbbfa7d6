#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "packer/io/byte_source.h"
#include "packer/io/path_text.h"

struct file_source::native_file {
  int descriptor = -1;
  ~native_file() {
    if (descriptor >= 0) {
      close(descriptor);
    }
  }
};

namespace {

// Opened without waiting, so that a FIFO put in a file's place cannot block
// the packer. A file under a lease (a file server's oplock) refuses such an
// open; it is opened again, waiting for the lease, only through a handle
// that shows it is a regular file, so what waits is that file and no other.
int open_for_reading(const std::filesystem::path& path, int no_link) {
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | no_link);
  if (descriptor >= 0 || errno != EWOULDBLOCK) {
    return descriptor;
  }
  const int anchor = open(path.c_str(), O_PATH | O_CLOEXEC | no_link);
  if (anchor < 0) {
    return -1;
  }
  struct stat status = {};
  int reopened = -1;
  if (fstat(anchor, &status) == 0 && S_ISREG(status.st_mode)) {
    reopened = open(("/proc/self/fd/" + std::to_string(anchor)).c_str(), O_RDONLY | O_CLOEXEC);
  } else {
    errno = S_ISLNK(status.st_mode) ? ELOOP : ENXIO;
  }
  const int saved = errno;
  close(anchor);
  errno = saved;
  return reopened;
}

}  // namespace

file_source::file_source(const std::filesystem::path& path, final_link link)
    : name_(path_text(path)), file_(std::make_unique<native_file>()) {
  const int no_link = link == final_link::refuse ? O_NOFOLLOW : 0;
  file_->descriptor = open_for_reading(path, no_link);
  // ENXIO: a FIFO without a writer; ELOOP: the link that was refused.
  if (file_->descriptor < 0 && (errno == ELOOP || errno == ENXIO)) {
    throw not_a_regular_file("'" + name_ + "' is not a regular file");
  }
  struct stat status = {};
  if (file_->descriptor < 0 || fstat(file_->descriptor, &status) != 0) {
    throw_system_error("cannot read '" + name_ + "'", errno);
  }
  if (!S_ISREG(status.st_mode)) {
    throw not_a_regular_file("'" + name_ + "' is not a regular file");
  }
  size_ = static_cast<std::uint64_t>(status.st_size);
  identity_ = {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

file_source::~file_source() = default;

size_t file_source::read_some(std::uint64_t offset, void* out, size_t count) const {
  for (;;) {
    const ssize_t got = pread(file_->descriptor, out, count, static_cast<off_t>(offset));
    if (got >= 0) {
      return static_cast<size_t>(got);
    }
    if (errno != EINTR) {
      throw_system_error("cannot read '" + name_ + "'", errno);
    }
  }
}
