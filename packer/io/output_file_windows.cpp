/*
 * Writes a temporary file through one exclusive handle and turns it into the destination by
 * renaming it through that same handle. The deletion mark set at creation is lifted only in
 * commit(), just before the rename. If commit() fails after that, or the mark could not be set,
 * native_file deletes the file by name instead. An invalid handle is the sign that nothing is left
 * to clean up.
 */
#include <windows.h>
#include <winternl.h>

#include "handles/changes.h"
#include "packer/io/output_file.h"
#include "packer/io/path_text.h"
#include "packer/io/windows_system.h"
#include "packer/packer_error.h"

// The temporary file is marked for deletion from its creation until the
// commit: however the packer ends, by an error, Ctrl-C, a closed console
// or TerminateProcess, the system removes it when its handle goes.
struct output_file::native_file {
  HANDLE handle = INVALID_HANDLE_VALUE;
  std::wstring temporary_path;
  // True while the system itself will delete the file when the handle closes.
  bool marked = false;
  ~native_file() {
    if (handle != INVALID_HANDLE_VALUE) {
      // The handle shares nothing, so it has to be closed before DeleteFileW can open the file by
      // name.
      CloseHandle(handle);
      if (!marked) {
        DeleteFileW(temporary_path.c_str());
      }
    }
  }
};

output_file::output_file(const std::filesystem::path& destination)
    : destination_(destination), file_(std::make_unique<native_file>()) {
  // The process id keeps packers running at the same time from trying the same names, and the
  // counter steps over files already there.
  const std::wstring base = system_path(destination) + L".partial-" + std::to_wstring(GetCurrentProcessId()) + L"-";
  for (unsigned attempt = 0; file_->handle == INVALID_HANDLE_VALUE; ++attempt) {
    file_->temporary_path = base + std::to_wstring(attempt);
    // CREATE_NEW fails on an existing name instead of opening it. DELETE access is needed for the
    // deletion mark and for the rename in commit().
    file_->handle = CreateFileW(file_->temporary_path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    const DWORD code = GetLastError();
    // Only a name already taken leads to another try; any other error, or the failure of attempt
    // 1000, ends the search.
    if (file_->handle == INVALID_HANDLE_VALUE && (code != ERROR_FILE_EXISTS || attempt == 1000)) {
      throw_windows_error("cannot create a file beside '" + path_text(destination) + "'", code);
    }
  }
  // A refusal is not an error: marked stays false and the destructor deletes by name.
  file_->marked = set_deletion_mark(file_->handle, true);
}

output_file::~output_file() = default;

void output_file::write_at(std::uint64_t offset, const void* data, size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (size > 0) {
    OVERLAPPED at = {};
    // The 64-bit offset is split into halves: 0x100000005 gives Offset 5 and OffsetHigh 1.
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD written = 0;
    // WriteFile counts in a DWORD, so a larger block is written in several rounds.
    const DWORD asked = size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size);
    if (!WriteFile(file_->handle, bytes, asked, &written, &at) || written == 0) {
      const DWORD code = GetLastError();
      // A call that succeeds but writes nothing may leave no error code, so a full disk is
      // reported in its place.
      throw_windows_error("cannot write '" + path_text(destination_) + "'",
                          code == ERROR_SUCCESS ? ERROR_DISK_FULL : code);
    }
    bytes += written;
    size -= written;
    offset += written;
    // Holds the furthest end written, so filling in an earlier field does not shrink the size.
    if (offset > size_) {
      size_ = offset;
    }
  }
}

void output_file::read_at(std::uint64_t offset, void* data, size_t size) const {
  auto* bytes = static_cast<unsigned char*>(data);
  while (size > 0) {
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    const DWORD asked = size > MAXDWORD ? MAXDWORD : static_cast<DWORD>(size);
    // Reading 0 bytes with data still wanted means the file ended too soon; it throws, so a short
    // result is never returned as complete.
    if (!ReadFile(file_->handle, bytes, asked, &got, &at) || got == 0) {
      const DWORD code = GetLastError();
      throw_windows_error("cannot read back '" + path_text(destination_) + "'",
                          code == ERROR_SUCCESS ? ERROR_HANDLE_EOF : code);
    }
    bytes += got;
    size -= got;
    offset += got;
  }
}

// The rename goes through the open handle, which alone may touch the file
// (it shares nothing), and replaces the destination in one step.
void output_file::commit() {
  // Flushing comes first, so a failure there leaves the mark in place. The mark must be lifted
  // before the rename, or the file would vanish under its new name when the handle closes.
  if (!FlushFileBuffers(file_->handle) || (file_->marked && !set_deletion_mark(file_->handle, false))) {
    throw_windows_error("cannot finish '" + path_text(destination_) + "'", GetLastError());
  }
  // From here until the handle is closed, a failure makes the destructor delete the temporary file
  // by name.
  file_->marked = false;
  const std::wstring destination = native_path(destination_);
  const NTSTATUS status = rename_open_file(file_->handle, nullptr, destination.data(), destination.size(), true);
  if (!NT_SUCCESS(status)) {
    // A running program cannot be replaced, nor a file another holds open
    // or marks read-only: say so, rather than "Access denied".
    const ULONG code = RtlNtStatusToDosError(status);
    if (code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION) {
      throw packer_error("cannot replace '" + path_text(destination_) +
                         "': it is running, open in another program or read-only; close it (or clear its "
                         "read-only flag) and pack again");
    }
    throw_native_error("cannot write '" + path_text(destination_) + "'", status);
  }
  CloseHandle(file_->handle);
  // Tells the destructor there is nothing to do; with marked false, a handle left here would be
  // closed again.
  file_->handle = INVALID_HANDLE_VALUE;
}
