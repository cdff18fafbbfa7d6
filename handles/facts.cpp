/*
 * Answers questions about an object from an open handle, or from its parent's listing, and changes
 * nothing. The directory check joins both sources, since either alone can hide a link. A query
 * that fails gives the cautious answer: invalid attributes, which the plain-directory test
 * rejects, or false. Handles passed in stay open; the one opened here for a listing is closed
 * before its function returns.
 */
#include "handles/facts.h"

#include <winternl.h>

#include "handles/native_calls.h"
#include "handles/open.h"

namespace {

// One entry's information with a name of the longest a component can have.
constexpr size_t entry_buffer_size = sizeof(FILE_DIRECTORY_INFORMATION) + 256 * sizeof(wchar_t);
constexpr size_t longest_component = 255;

}  // namespace

DWORD handle_attributes(HANDLE opened) {
  FILE_ATTRIBUTE_TAG_INFO tag = {};
  if (!GetFileInformationByHandleEx(opened, FileAttributeTagInfo, &tag, sizeof tag)) {
    return INVALID_FILE_ATTRIBUTES;
  }
  return tag.FileAttributes;
}

DWORD listed_attributes(HANDLE parent, const wchar_t* name, size_t units) {
  // An empty name names no entry, and the upper bound keeps the answer within the buffer and the
  // byte length, at most 510, within a USHORT.
  if (units == 0 || units > longest_component) {
    return INVALID_FILE_ATTRIBUTES;
  }
  HANDLE listing = nullptr;
  if (!NT_SUCCESS(open_relative(parent, L"", 0, {FILE_LIST_DIRECTORY, share_all, FILE_OPEN, FILE_DIRECTORY_FILE},
                                listing))) {
    return INVALID_FILE_ATTRIBUTES;
  }
  alignas(FILE_DIRECTORY_INFORMATION) unsigned char buffer[entry_buffer_size];
  UNICODE_STRING wanted;
  wanted.Buffer = const_cast<PWSTR>(name);
  wanted.Length = static_cast<USHORT>(units * sizeof(wchar_t));
  wanted.MaximumLength = wanted.Length;
  IO_STATUS_BLOCK status_block;
  // The first TRUE asks for a single entry, the last starts the scan at the beginning; `wanted`
  // limits it to the name, so success means the entry is in the buffer.
  const NTSTATUS status = NtQueryDirectoryFile(listing, nullptr, nullptr, nullptr, &status_block, buffer,
                                               sizeof buffer, FileDirectoryInformation, TRUE, &wanted, TRUE);
  CloseHandle(listing);
  return NT_SUCCESS(status) ? reinterpret_cast<const FILE_DIRECTORY_INFORMATION*>(buffer)->FileAttributes
                            : INVALID_FILE_ATTRIBUTES;
}

bool is_plain_directory_entry(HANDLE parent, const wchar_t* name, size_t units, HANDLE opened) {
  // The handle is asked first, as that is cheaper: the parent is opened again only when the handle
  // already shows a plain directory.
  return is_plain_directory(handle_attributes(opened)) && is_plain_directory(listed_attributes(parent, name, units));
}

bool read_identity(HANDLE opened, handle_identity& identity) {
  BY_HANDLE_FILE_INFORMATION information = {};
  if (!GetFileInformationByHandle(opened, &information)) {
    return false;
  }
  identity.volume = information.dwVolumeSerialNumber;
  // Widened before the shift, which would otherwise push the high half out of 32 bits: high 1 and
  // low 2 give 0x100000002.
  identity.index = static_cast<ULONGLONG>(information.nFileIndexHigh) << 32 | information.nFileIndexLow;
  return true;
}

// FILE_FS_ATTRIBUTE_INFORMATION and FILE_FS_DEVICE_INFORMATION of ntifs.h;
// the file system's name after the first is not needed and may be cut.
bool keeps_security_descriptors(HANDLE opened) {
  struct {
    ULONG attributes;
    LONG longest_component;
    ULONG name_length;
    WCHAR name[32];
  } file_system = {};
  struct {
    ULONG device_type;
    ULONG characteristics;
  } device = {};
  constexpr ULONG remote_device = 0x10;  // FILE_REMOTE_DEVICE
  IO_STATUS_BLOCK status_block;
  const NTSTATUS named = NtQueryVolumeInformationFile(opened, &status_block, &file_system, sizeof file_system,
                                                      FileFsAttributeInformation);
  // An overflow means only that the name was cut; the attributes before it are filled in.
  const bool attributes_read = NT_SUCCESS(named) || named == status_buffer_overflow;
  // Order matters: `device` is read only after its own query succeeded, while its zeroed start
  // would pass for a local volume.
  return attributes_read && (file_system.attributes & FILE_PERSISTENT_ACLS) != 0 &&
         NT_SUCCESS(NtQueryVolumeInformationFile(opened, &status_block, &device, sizeof device,
                                                 FileFsDeviceInformation)) &&
         (device.characteristics & remote_device) == 0;
}
