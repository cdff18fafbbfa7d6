/*
 * Carries out contained_writer with Windows handles, opening each level and file relative to the
 * directory above it. begin_file duplicates the root handle, enters the levels and creates a
 * temporary file that is marked for deletion; write fills it, and end_file takes the mark away and
 * renames it. Until then, closing the handle is what removes the file, so a failed or abandoned
 * one needs no clean-up by name.
 */
#include <windows.h>

#include <vector>

#include "packer/packer_error.h"
#include "packer/io/contained_writer.h"
#include "packer/io/path_text.h"
#include "packer/io/windows_system.h"
#include "handles/changes.h"
#include "handles/facts.h"
#include "handles/native_calls.h"
#include "handles/open.h"

namespace {

constexpr ACCESS_MASK level_access = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES;

NTSTATUS open_in(HANDLE parent, std::wstring_view name, const open_request& request, HANDLE& opened) {
  return open_relative(parent, name.data(), name.size(), request, opened);
}

// Every level of `path` that is missing, from the top; what cannot be made
// shows when the directory is opened.
void make_directories(const std::filesystem::path& path) {
  const std::filesystem::path full(plain_path(system_path(path)));
  std::filesystem::path level = full.root_path();
  for (const std::filesystem::path& component : full.relative_path()) {
    level /= component;
    // C:\out\a is made as C:\out, then C:\out\a. The result is ignored because a level that
    // already exists fails too.
    CreateDirectoryW(system_path(level).c_str(), nullptr);
  }
}

}  // namespace

// The empty values differ: CreateFileW reports failure as INVALID_HANDLE_VALUE, which root_handle
// keeps, while directory and file use nullptr.
struct contained_writer::native_tree {
  std::filesystem::path root;
  HANDLE root_handle = INVALID_HANDLE_VALUE;
  HANDLE directory = nullptr;  // the level that holds the file being written
  HANDLE file = nullptr;       // marked for deletion until it is renamed into place
  std::string shown_name;
  std::wstring leaf;
  unsigned long file_count = 0;

  ~native_tree() {
    close_file();
    if (root_handle != INVALID_HANDLE_VALUE) {
      CloseHandle(root_handle);
    }
  }

  [[noreturn]] void fail(const std::string& what, const std::string& reason) const {
    throw visitor_error(what + " '" + shown_name + "': " + reason);
  }

  // Serves both ends: a file still marked for deletion vanishes when its handle closes, one that
  // end_file renamed stays.
  void close_file() {
    if (file != nullptr) {
      CloseHandle(file);
      file = nullptr;
    }
    if (directory != nullptr) {
      CloseHandle(directory);
      directory = nullptr;
    }
  }

  // The next level below `directory`, made when missing; what stands there
  // must be a plain directory, as both its listing and its handle show.
  void enter(const std::wstring& name) {
    if (shows_reparse_point(listed_attributes(directory, name.data(), name.size()))) {
      fail("cannot make the directory", link_in_place_of_directory);
    }
    HANDLE next = nullptr;
    // FILE_OPEN_IF opens the level or makes it in one step, so nothing can slip in between a test
    // and the making.
    const NTSTATUS status = open_in(directory, name, {level_access, share_all, FILE_OPEN_IF, FILE_DIRECTORY_FILE}, next);
    if (status == status_not_a_directory) {
      fail("cannot make the directory", file_in_place_of_directory);
    }
    if (!NT_SUCCESS(status)) {
      fail("cannot make the directory", windows_error_text(RtlNtStatusToDosError(status)));
    }
    CloseHandle(directory);
    // Taken over before the last check, so that if the check fails the handle still belongs to the
    // tree and gets closed.
    directory = next;
    if (shows_reparse_point(handle_attributes(next))) {
      fail("cannot make the directory", link_in_place_of_directory);
    }
  }
};

contained_writer::contained_writer(const std::filesystem::path& root) : tree_(std::make_unique<native_tree>()) {
  tree_->root = root;
  make_directories(root);
  // CreateFileW opens a directory only with FILE_FLAG_BACKUP_SEMANTICS.
  tree_->root_handle = CreateFileW(system_path(root).c_str(), level_access, share_all, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (tree_->root_handle == INVALID_HANDLE_VALUE) {
    throw visitor_error("cannot open the directory '" + path_text(root) + "': " +
                        windows_error_text(GetLastError()));
  }
}

contained_writer::~contained_writer() = default;

void contained_writer::begin_file(const std::vector<std::string>& components) {
  native_tree& tree = *tree_;
  tree.close_file();
  tree.shown_name = path_text(tree.root);
  // Each file starts from its own copy, since enter closes the handle of the level it leaves.
  if (!DuplicateHandle(GetCurrentProcess(), tree.root_handle, GetCurrentProcess(), &tree.directory, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    tree.directory = nullptr;
    tree.fail("cannot open", windows_error_text(GetLastError()));
  }
  for (size_t index = 0; index + 1 < components.size(); ++index) {
    tree.shown_name += "\\" + components[index];
    tree.enter(wide_text(components[index]));
  }
  tree.leaf = wide_text(components.back());
  tree.shown_name += "\\" + components.back();
  const std::wstring temporary_name =
      L".feldro-extract." + std::to_wstring(GetCurrentProcessId()) + L"." + std::to_wstring(++tree.file_count);
  // FILE_CREATE fails if the name exists, and the share mode of 0 keeps others from opening the
  // file while it is written. DELETE access is needed for the deletion mark and the rename.
  const NTSTATUS status = open_in(tree.directory, temporary_name,
                                  {GENERIC_WRITE | DELETE, 0, FILE_CREATE, FILE_NON_DIRECTORY_FILE}, tree.file);
  if (!NT_SUCCESS(status)) {
    tree.file = nullptr;
    tree.fail("cannot write", windows_error_text(RtlNtStatusToDosError(status)));
  }
  set_deletion_mark(tree.file, true);
}

void contained_writer::write(const unsigned char* data, size_t size) {
  native_tree& tree = *tree_;
  while (size > 0) {
    DWORD written = 0;
    // WriteFile takes a 32-bit count: for 5 GiB the first call asks for 4 GiB less one byte, and
    // later calls for the rest.
    const DWORD asked = size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size);
    if (!WriteFile(tree.file, data, asked, &written, nullptr) || written == 0) {
      // A write of 0 bytes may come without an error code, and then counts as a full disk.
      const DWORD code = GetLastError();
      tree.fail("cannot write", windows_error_text(code == ERROR_SUCCESS ? ERROR_DISK_FULL : code));
    }
    data += written;
    size -= written;
  }
}

// Renamed over whatever has the entry's name, a link included, which is
// replaced rather than followed.
void contained_writer::end_file() {
  native_tree& tree = *tree_;
  // The mark has to go first, or closing the handle would delete the renamed file.
  if (!set_deletion_mark(tree.file, false)) {
    tree.fail("cannot write", windows_error_text(GetLastError()));
  }
  const NTSTATUS status = rename_open_file(tree.file, tree.directory, tree.leaf.data(), tree.leaf.size(), true);
  if (!NT_SUCCESS(status)) {
    // Marked again, so that the temporary file goes when the next begin_file or the destructor
    // closes the handle.
    set_deletion_mark(tree.file, true);
    tree.fail("cannot write", windows_error_text(RtlNtStatusToDosError(status)));
  }
  tree.close_file();
}
