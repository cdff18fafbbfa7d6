#include "packer/io/byte_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "packer/packer_error.h"

void byte_source::read(std::uint64_t offset, void* out, size_t count, const char* what) const {
  if (offset > size() || count > size() - offset) {
    throw packer_error(std::string("the file ends inside its ") + what);
  }
  // Nothing to read: `out` may then be null, which no copy may be handed.
  if (count > 0) {
    read_inside(offset, out, count);
  }
}

std::uint16_t byte_source::u16(std::uint64_t offset, const char* what) const {
  unsigned char bytes[2];
  read(offset, bytes, sizeof bytes, what);
  return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

std::uint32_t byte_source::u32(std::uint64_t offset, const char* what) const {
  return u16(offset, what) | std::uint32_t{u16(offset + 2, what)} << 16;
}

std::uint64_t byte_source::u64(std::uint64_t offset, const char* what) const {
  return u32(offset, what) | std::uint64_t{u32(offset + 4, what)} << 32;
}

void memory_source::read_inside(std::uint64_t offset, void* out, size_t count) const {
  std::memcpy(out, bytes_.data() + offset, count);
}

file_source::file_source(const std::filesystem::path& path) : name_(path.string()) {
  // Non-blocking, so that a FIFO or device is refused rather than waited on.
  descriptor_ = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat status = {};
  // A constructor that throws gets no destructor call: close by hand.
  if (descriptor_ < 0 || fstat(descriptor_, &status) != 0) {
    const int error_number = errno;
    if (descriptor_ >= 0) {
      close(descriptor_);
    }
    throw_system_error("cannot read '" + name_ + "'", error_number);
  }
  if (!S_ISREG(status.st_mode)) {
    close(descriptor_);
    throw packer_error("'" + name_ + "' is not a regular file");
  }
  size_ = static_cast<std::uint64_t>(status.st_size);
}

file_source::~file_source() {
  if (descriptor_ >= 0) {
    close(descriptor_);
  }
}

void file_source::read_inside(std::uint64_t offset, void* out, size_t count) const {
  auto* bytes = static_cast<unsigned char*>(out);
  while (count > 0) {
    const ssize_t got = pread(descriptor_, bytes, count, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      throw_system_error("cannot read '" + name_ + "'", errno);
    }
    if (got == 0) {
      throw packer_error("'" + name_ + "' became shorter while it was read");
    }
    bytes += got;
    count -= static_cast<size_t>(got);
    offset += static_cast<std::uint64_t>(got);
  }
}
