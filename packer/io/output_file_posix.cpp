/*
 * Implements the output file with a mkstemp file in the destination's directory, positioned reads
 * and writes, and a final rename. Cleanup belongs to native_file: whatever descriptor and
 * temporary path it still holds when destroyed are closed and deleted. commit() therefore takes
 * each of them away as soon as it is dealt with, and a failure at any step leaves the rest to the
 * destructor.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "packer/io/interruption.h"
#include "packer/io/output_file.h"
#include "packer/io/path_text.h"
#include "packer/packer_error.h"

namespace {

// umask has no read-only form, so the mask is set to 0 and restored straight away. With 027 the
// result is 0750.
mode_t executable_mode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0777 & ~mask;
}

}  // namespace

struct output_file::native_file {
  std::string temporary_path;  // empty once committed
  int descriptor = -1;
  ~native_file() {
    if (descriptor >= 0) {
      close(descriptor);
    }
    // Unregistering comes before the unlink, so the handler cannot later delete another file that
    // has taken this name.
    if (!temporary_path.empty()) {
      keep_on_interruption(temporary_path);
      unlink(temporary_path.c_str());
    }
  }
};

output_file::output_file(const std::filesystem::path& destination)
    : destination_(destination), file_(std::make_unique<native_file>()) {
  // Staying in the same directory keeps both names on one file system, which rename needs.
  std::string pattern = destination.native() + ".partial-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back(0);
  file_->descriptor = mkstemp(name.data());
  if (file_->descriptor < 0) {
    throw_system_error("cannot create a file beside '" + path_text(destination) + "'", errno);
  }
  file_->temporary_path = name.data();
  // If registration throws, file_ is already built, so its destructor closes and deletes the new
  // file; unregistering an unknown path does nothing.
  remove_on_interruption(file_->temporary_path);
}

output_file::~output_file() = default;

void output_file::write_at(std::uint64_t offset, const void* data, size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (size > 0) {
    // A call may write less than asked, so the loop goes on from where it stopped. The explicit
    // offset leaves the descriptor's own position out of it.
    const ssize_t written = pwrite(file_->descriptor, bytes, size, static_cast<off_t>(offset));
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      throw_system_error("cannot write '" + path_text(destination_) + "'", written < 0 ? errno : ENOSPC);
    }
    bytes += written;
    size -= static_cast<size_t>(written);
    offset += static_cast<std::uint64_t>(written);
    // Patching earlier bytes leaves the size alone; only a write past the present end raises it.
    if (offset > size_) {
      size_ = offset;
    }
  }
}

void output_file::read_at(std::uint64_t offset, void* data, size_t size) const {
  auto* bytes = static_cast<unsigned char*>(data);
  while (size > 0) {
    const ssize_t got = pread(file_->descriptor, bytes, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) {
      continue;
    }
    // A result of 0 means the file ended before all bytes asked for were read. That sets no errno,
    // so it is reported as EIO: the caller gets the full range or an exception.
    if (got <= 0) {
      throw_system_error("cannot read back '" + path_text(destination_) + "'", got < 0 ? errno : EIO);
    }
    bytes += got;
    size -= static_cast<size_t>(got);
    offset += static_cast<std::uint64_t>(got);
  }
}

void output_file::commit() {
  // Both calls need the open descriptor, so they come before the close; syncing first puts the
  // contents on disk before the destination name points at them.
  if (fchmod(file_->descriptor, executable_mode()) != 0 || fsync(file_->descriptor) != 0) {
    throw_system_error("cannot finish '" + path_text(destination_) + "'", errno);
  }
  const int descriptor = file_->descriptor;
  // Given up before the close, because a descriptor must not be closed twice, even when close
  // reports an error.
  file_->descriptor = -1;
  if (close(descriptor) != 0) {
    throw_system_error("cannot finish '" + path_text(destination_) + "'", errno);
  }
  // rename replaces an existing destination in one step. If it fails, temporary_path is still set
  // and the destructor removes the file.
  if (rename(file_->temporary_path.c_str(), destination_.c_str()) != 0) {
    throw_system_error("cannot write '" + path_text(destination_) + "'", errno);
  }
  keep_on_interruption(file_->temporary_path);
  file_->temporary_path.clear();
}
