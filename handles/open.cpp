/*
 * Turns names and paths into NtCreateFile calls, all through one helper that builds the counted
 * name and sets the outputs. The relative forms add the option that opens a link as itself, while
 * the full-path form leaves it out and so follows links. Each handle returned is the caller's to
 * close.
 */
#include "handles/open.h"

#include <cwchar>

#include "handles/native_calls.h"
#include "handles/verbatim_path.h"

namespace {

// Synchronous handles make later calls on them finish before they return; this option requires the
// SYNCHRONIZE access added at the open.
constexpr ULONG always = FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_FOR_BACKUP_INTENT;

NTSTATUS open_object(HANDLE root, const wchar_t* name, size_t units, const open_request& request, ULONG options,
                     HANDLE& opened, bool* created) {
  opened = nullptr;
  if (created != nullptr) {
    *created = false;
  }
  // The counted length is a USHORT of bytes, so 32767 units is the most. Without this check 32768
  // units would wrap to 0, an empty name, and open `root` itself.
  if (units * sizeof(wchar_t) > 0xFFFE) {
    return status_object_path_not_found;
  }
  UNICODE_STRING counted;
  counted.Buffer = const_cast<PWSTR>(name);
  counted.Length = static_cast<USHORT>(units * sizeof(wchar_t));
  counted.MaximumLength = counted.Length;
  OBJECT_ATTRIBUTES object;
  // `root` may be null only with a full native name; the descriptor matters only when the call
  // makes something.
  InitializeObjectAttributes(&object, &counted, OBJ_CASE_INSENSITIVE, root, request.descriptor);
  IO_STATUS_BLOCK status_block = {};
  // With FILE_OPEN_IF success alone does not tell a new object from an old one; the status block
  // does.
  const NTSTATUS status =
      NtCreateFile(&opened, request.access | SYNCHRONIZE, &object, &status_block, nullptr, FILE_ATTRIBUTE_NORMAL,
                   request.sharing, request.disposition, options | always, nullptr, 0);
  if (!NT_SUCCESS(status)) {
    opened = nullptr;
  } else if (created != nullptr) {
    *created = status_block.Information == file_was_created;
  }
  return status;
}

}  // namespace

NTSTATUS open_relative(HANDLE parent, const wchar_t* name, size_t units, const open_request& request,
                       HANDLE& opened, bool* created) {
  return open_object(parent, name, units, request, request.options | FILE_OPEN_REPARSE_POINT, opened, created);
}

NTSTATUS open_relative(HANDLE parent, const wchar_t* name, const open_request& request, HANDLE& opened,
                       bool* created) {
  return open_relative(parent, name, std::wcslen(name), request, opened, created);
}

NTSTATUS open_path(const wchar_t* path, const open_request& request, HANDLE& opened) {
  wchar_t native[verbatim_path_capacity];
  opened = nullptr;
  if (!make_native_path(path, native, verbatim_path_capacity)) {
    return status_object_path_not_found;
  }
  return open_object(nullptr, native, std::wcslen(native), request, request.options, opened, nullptr);
}

HANDLE open_listed_entry(HANDLE parent, const FILE_DIRECTORY_INFORMATION& entry, ACCESS_MASK access, ULONG options) {
  HANDLE opened = nullptr;
  // The listing gives its name length in bytes and no terminator, hence the counted form. The
  // status can be dropped because a failed open leaves `opened` null.
  open_relative(parent, entry.FileName, entry.FileNameLength / sizeof(wchar_t),
                {access, share_all, FILE_OPEN, options}, opened);
  return opened;
}
