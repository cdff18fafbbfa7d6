#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

file_source::file_source(const std::filesystem::path& path, final_link link)
    : name_(path_text(path)), file_(std::make_unique<native_file>()) {
  const int no_link = link == final_link::refuse ? O_NOFOLLOW : 0;
  file_->descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | no_link);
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
