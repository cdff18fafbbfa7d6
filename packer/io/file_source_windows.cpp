#include <windows.h>

#include "handles/open.h"
#include "packer/io/byte_source.h"
#include "packer/io/path_text.h"
#include "packer/io/windows_system.h"

struct file_source::native_file {
  HANDLE handle = INVALID_HANDLE_VALUE;
  ~native_file() {
    if (handle != INVALID_HANDLE_VALUE) {
      CloseHandle(handle);
    }
  }
};

// Opening never waits: a pipe or device is opened as it stands and then
// refused by its type, before anything is read. Others may go on reading,
// writing and renaming the file, as on Linux; what is packed is checked
// against its size instead.
file_source::file_source(const std::filesystem::path& path, final_link link)
    : name_(path_text(path)), file_(std::make_unique<native_file>()) {
  const DWORD no_link = link == final_link::refuse ? FILE_FLAG_OPEN_REPARSE_POINT : 0;
  file_->handle = CreateFileW(system_path(path).c_str(), GENERIC_READ,
                              share_all, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | no_link, nullptr);
  if (file_->handle == INVALID_HANDLE_VALUE) {
    throw_windows_error("cannot read '" + name_ + "'", GetLastError());
  }
  BY_HANDLE_FILE_INFORMATION information = {};
  if (GetFileType(file_->handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(file_->handle, &information) ||
      (information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    throw not_a_regular_file("'" + name_ + "' is not a regular file");
  }
  size_ = std::uint64_t{information.nFileSizeHigh} << 32 | information.nFileSizeLow;
  identity_ = {information.dwVolumeSerialNumber,
               std::uint64_t{information.nFileIndexHigh} << 32 | information.nFileIndexLow};
}

file_source::~file_source() = default;

size_t file_source::read_some(std::uint64_t offset, void* out, size_t count) const {
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  const DWORD asked = count > MAXDWORD ? MAXDWORD : static_cast<DWORD>(count);
  DWORD got = 0;
  if (!ReadFile(file_->handle, out, asked, &got, &at)) {
    const DWORD code = GetLastError();
    if (code == ERROR_HANDLE_EOF) {
      return 0;
    }
    throw_windows_error("cannot read '" + name_ + "'", code);
  }
  return got;
}
