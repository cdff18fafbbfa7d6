/*
 * Writes into a uniquely named temporary file beside the destination and renames it into place on
 * commit. From creation to commit the temporary path is also registered for removal on
 * interruption. A non-empty temporary_path_ means the file is uncommitted, and the destructor then
 * unregisters and deletes it.
 */
#include "packer/io/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "packer/io/interruption.h"
#include "packer/packer_error.h"

namespace {

mode_t executable_mode() {
  // The mask can only be read by setting it, so it is put back at once. A mask of 022 gives mode
  // 0755.
  const mode_t mask = umask(0);
  umask(mask);
  return 0777 & ~mask;
}

}  // namespace

output_file::output_file(const std::filesystem::path& destination) : destination_(destination) {
  std::string pattern = destination.string() + ".partial-XXXXXX";
  // mkstemp replaces the six X characters in place, so it needs a writable, null-terminated copy.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back(0);
  descriptor_ = mkstemp(name.data());
  if (descriptor_ < 0) {
    throw_system_error("cannot create a file beside '" + destination.string() + "'", errno);
  }
  temporary_path_ = name.data();
  remove_on_interruption(temporary_path_);
}

output_file::~output_file() {
  if (descriptor_ >= 0) {
    close(descriptor_);
  }
  if (!temporary_path_.empty()) {
    keep_on_interruption(temporary_path_);
    unlink(temporary_path_.c_str());
  }
}

void output_file::write(const void* data, size_t size) {
  write_at(size_, data, size);
}

void output_file::write_at(std::uint64_t offset, const void* data, size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (size > 0) {
    const ssize_t written = pwrite(descriptor_, bytes, size, static_cast<off_t>(offset));
    if (written < 0 && errno == EINTR) {
      continue;
    }
    // A write of 0 bytes sets no errno, so it is reported as a full disk instead of being tried
    // forever.
    if (written <= 0) {
      throw_system_error("cannot write '" + destination_.string() + "'", written < 0 ? errno : ENOSPC);
    }
    bytes += written;
    size -= static_cast<size_t>(written);
    offset += static_cast<std::uint64_t>(written);
    // size_ is the furthest end written. At size 100, 8 bytes at offset 0 leave it at 100, and 20
    // bytes at offset 90 raise it to 110.
    if (offset > size_) {
      size_ = offset;
    }
  }
}

void output_file::commit() {
  // mkstemp creates the file for its owner only, so the mode is widened here. The data is synced
  // before the rename gives it the final name.
  if (fchmod(descriptor_, executable_mode()) != 0 || fsync(descriptor_) != 0) {
    throw_system_error("cannot finish '" + destination_.string() + "'", errno);
  }
  if (close(descriptor_) != 0) {
    descriptor_ = -1;
    throw_system_error("cannot finish '" + destination_.string() + "'", errno);
  }
  descriptor_ = -1;
  if (rename(temporary_path_.c_str(), destination_.c_str()) != 0) {
    throw_system_error("cannot write '" + destination_.string() + "'", errno);
  }
  // The temporary name is gone after the rename; clearing it keeps the destructor from unlinking
  // that path.
  keep_on_interruption(temporary_path_);
  temporary_path_.clear();
}
