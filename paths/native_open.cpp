/*
 * Opens files and directories through native calls, by path or relative to a listed directory's
 * handle, and reads an open handle's attributes. Opens by path share one static buffer for the
 * native name, so two of them must not overlap.
 */
#include "paths/native_open.h"

#include "paths/native_calls.h"
#include "paths/verbatim_path.h"
#include "paths/wide_text.h"

namespace {

constexpr ULONG share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Only the main thread opens by path here.
wchar_t native_path[verbatim_path_capacity];

}  // namespace

NTSTATUS open_native_path(const wchar_t* path, ACCESS_MASK access, ULONG sharing, ULONG disposition, ULONG options,
                          PSECURITY_DESCRIPTOR descriptor, HANDLE& opened) {
  opened = nullptr;
  if (!make_native_path(path, native_path, verbatim_path_capacity)) {
    return status_object_path_not_found;
  }
  UNICODE_STRING name;
  name.Buffer = native_path;
  // The length is in bytes without the terminator: a name of 5 units gives 10.
  name.Length = static_cast<USHORT>(wide_text_length(native_path, verbatim_path_capacity) * sizeof(wchar_t));
  name.MaximumLength = name.Length;
  OBJECT_ATTRIBUTES object;
  InitializeObjectAttributes(&object, &name, OBJ_CASE_INSENSITIVE, nullptr, descriptor);
  IO_STATUS_BLOCK status_block;
  return NtCreateFile(&opened, access, &object, &status_block, nullptr, FILE_ATTRIBUTE_NORMAL, sharing, disposition,
                      options, nullptr, 0);
}

HANDLE open_listed_entry(HANDLE parent, const FILE_DIRECTORY_INFORMATION& entry, ACCESS_MASK access, ULONG options) {
  UNICODE_STRING name;
  // The name in a listing has no terminator, so its length comes from the entry, already in bytes.
  name.Buffer = const_cast<PWSTR>(entry.FileName);
  name.Length = static_cast<USHORT>(entry.FileNameLength);
  name.MaximumLength = name.Length;
  OBJECT_ATTRIBUTES object;
  InitializeObjectAttributes(&object, &name, OBJ_CASE_INSENSITIVE, parent, nullptr);
  IO_STATUS_BLOCK status_block;
  HANDLE opened = nullptr;
  // Synchronous mode requires SYNCHRONIZE in `access`, which the caller has to include.
  const NTSTATUS status = NtOpenFile(&opened, access, &object, &status_block, share_all,
                                     options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT |
                                         FILE_OPEN_FOR_BACKUP_INTENT);
  return NT_SUCCESS(status) ? opened : nullptr;
}

DWORD handle_attributes(HANDLE opened) {
  FILE_ATTRIBUTE_TAG_INFO tag = {};
  if (!GetFileInformationByHandleEx(opened, FileAttributeTagInfo, &tag, sizeof tag)) {
    // This value has every bit set, so callers must compare with it before testing single flags.
    return INVALID_FILE_ATTRIBUTES;
  }
  return tag.FileAttributes;
}
