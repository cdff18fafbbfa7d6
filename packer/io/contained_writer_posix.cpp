/*
 * Carries out contained_writer with POSIX calls, keeping its whole state in native_tree.
 * begin_file walks from the root to the file's directory and creates a temporary file, write fills
 * it, and end_file gives it its final name. A failure throws and leaves open descriptors in the
 * tree, where the next begin_file or the destructor closes them and removes a temporary file still
 * open.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "packer/packer_error.h"
#include "packer/io/contained_writer.h"
#include "packer/io/path_text.h"

namespace {

constexpr int directory_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The reason a level could not be opened, told alike on every host.
std::string reason_for(int error_number) {
  if (error_number == ELOOP) {
    return link_in_place_of_directory;
  }
  if (error_number == ENOTDIR) {
    return file_in_place_of_directory;
  }
  return std::strerror(error_number);
}

int open_or_make_directory(int parent, const std::string& name) {
  int descriptor = openat(parent, name.c_str(), directory_flags);
  if (descriptor < 0 && errno == ENOENT) {
    if (mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) {
      return -1;
    }
    descriptor = openat(parent, name.c_str(), directory_flags);
  }
  return descriptor;
}

}  // namespace

// Owns three descriptors, each -1 when there is none. shown_name follows the walk and serves the
// error messages only; the calls themselves use descriptors and single names.
struct contained_writer::native_tree {
  std::filesystem::path root;
  int root_descriptor = -1;
  int directory_descriptor = -1;
  int file_descriptor = -1;
  std::string shown_name;
  std::string leaf;
  std::string temporary_name;
  unsigned long file_count = 0;

  ~native_tree() {
    close_file();
    if (root_descriptor >= 0) {
      close(root_descriptor);
    }
  }

  [[noreturn]] void fail(const std::string& what, const std::string& reason) const {
    throw visitor_error(what + " '" + shown_name + "': " + reason);
  }

  // The temporary name is removed through the directory descriptor, so that one must be closed
  // last.
  void close_file() {
    if (file_descriptor >= 0) {
      close(file_descriptor);
      unlinkat(directory_descriptor, temporary_name.c_str(), 0);
      file_descriptor = -1;
    }
    if (directory_descriptor >= 0) {
      close(directory_descriptor);
      directory_descriptor = -1;
    }
  }
};

contained_writer::contained_writer(const std::filesystem::path& root) : tree_(std::make_unique<native_tree>()) {
  tree_->root = root;
  std::error_code error;
  std::filesystem::create_directories(root, error);
  // The error of create_directories is dropped, since this open shows whether the root can be
  // used. A root that is itself a link is followed.
  tree_->root_descriptor = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (tree_->root_descriptor < 0) {
    throw visitor_error("cannot open the directory '" + path_text(root) + "': " + std::strerror(errno));
  }
}

// Defined here because unique_ptr can destroy native_tree only where the type is complete.
contained_writer::~contained_writer() = default;

void contained_writer::begin_file(const std::vector<std::string>& components) {
  native_tree& tree = *tree_;
  tree.close_file();
  tree.shown_name = path_text(tree.root);
  tree.directory_descriptor = dup(tree.root_descriptor);
  if (tree.directory_descriptor < 0) {
    tree.fail("cannot open", std::strerror(errno));
  }
  // Stops before the last component: {"a", "b", "c.txt"} enters a and b, and c.txt becomes the
  // leaf. The list must not be empty.
  for (size_t index = 0; index + 1 < components.size(); ++index) {
    tree.shown_name += "/" + components[index];
    const int next = open_or_make_directory(tree.directory_descriptor, components[index]);
    // close may change errno, so it is saved first.
    const int error_number = errno;
    close(tree.directory_descriptor);
    // Stored even when it is -1, so that the number just closed is not closed again.
    tree.directory_descriptor = next;
    if (next < 0) {
      tree.fail("cannot make the directory", reason_for(error_number));
    }
  }
  tree.leaf = components.back();
  tree.shown_name += "/" + tree.leaf;
  tree.temporary_name = ".feldro-extract." + std::to_string(getpid()) + "." + std::to_string(++tree.file_count);
  // O_EXCL refuses a name that already exists, a link included, so the bytes cannot land in an
  // existing file.
  tree.file_descriptor = openat(tree.directory_descriptor, tree.temporary_name.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (tree.file_descriptor < 0) {
    tree.fail("cannot write", std::strerror(errno));
  }
}

void contained_writer::write(const unsigned char* data, size_t size) {
  native_tree& tree = *tree_;
  while (size > 0) {
    const ssize_t written = ::write(tree.file_descriptor, data, size);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      tree.fail("cannot write", std::strerror(written < 0 ? errno : ENOSPC));
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
}

void contained_writer::end_file() {
  native_tree& tree = *tree_;
  const int descriptor = tree.file_descriptor;
  tree.file_descriptor = -1;
  // The rename happens only after a successful close, so a write error that shows up at the close
  // leaves the old file in place.
  if (close(descriptor) != 0 ||
      renameat(tree.directory_descriptor, tree.temporary_name.c_str(), tree.directory_descriptor,
               tree.leaf.c_str()) != 0) {
    const int error_number = errno;
    unlinkat(tree.directory_descriptor, tree.temporary_name.c_str(), 0);
    tree.fail("cannot write", std::strerror(error_number));
  }
  close(tree.directory_descriptor);
  tree.directory_descriptor = -1;
}
