/*
 * Changes objects through handles the caller already holds: one part renames, the other sets or
 * takes back the deletion mark. A rename packs its target into a heap block for one ntdll call,
 * and the retrying form repeats that call through a function pointer, so its waiting does not
 * depend on how the rename is done. Marking tries the strongest way first and falls back to the
 * plain mark. No state outlives a call, and the handles stay open and belong to the caller.
 */
#include "handles/changes.h"

#include <winternl.h>

#include <cstdlib>
#include <cstring>

#include "handles/facts.h"
#include "handles/native_calls.h"

// FILE_RENAME_INFORMATION has the layout of FILE_RENAME_INFO, the name
// after it. Kernel32's own FileRenameInfo is left aside: Wine refuses it.
NTSTATUS rename_open_file(HANDLE file, HANDLE root, const wchar_t* name, size_t units, bool replace) {
  const size_t name_bytes = units * sizeof(wchar_t);
  const size_t size = sizeof(FILE_RENAME_INFO) + name_bytes;
  auto* rename = static_cast<FILE_RENAME_INFO*>(std::malloc(size));
  if (rename == nullptr) {
    return status_no_memory;
  }
  std::memset(rename, 0, sizeof(FILE_RENAME_INFO));
  rename->ReplaceIfExists = replace ? TRUE : FALSE;
  rename->RootDirectory = root;
  // The length counts bytes and the name carries no terminator: "~12" is 3 units and gives 6.
  rename->FileNameLength = static_cast<DWORD>(name_bytes);
  std::memcpy(rename->FileName, name, name_bytes);
  IO_STATUS_BLOCK status_block = {};
  const NTSTATUS status =
      NtSetInformationFile(file, &status_block, rename, static_cast<ULONG>(size), file_rename_information);
  std::free(rename);
  return status;
}

NTSTATUS rename_with_retries(HANDLE file, HANDLE root, const wchar_t* name, size_t units, DWORD patience_ms,
                             rename_call rename) {
  constexpr DWORD first_pause_ms = 10;
  DWORD waited = 0;
  for (DWORD pause = first_pause_ms;; pause *= 2) {
    const NTSTATUS status = rename(file, root, name, units, false);
    // The patience test comes after the try, so a patience of 0 still makes one.
    if (NT_SUCCESS(status) || status == status_object_name_collision || waited >= patience_ms) {
      return status;
    }
    const DWORD left = patience_ms - waited;
    // The last pause is cut to what is left: with a patience of 100 the pauses are 10, 20, 40 and
    // 30 ms, and the fifth try is final.
    Sleep(pause < left ? pause : left);
    waited += pause < left ? pause : left;
  }
}

namespace {

bool has_other_names(HANDLE opened) {
  FILE_STANDARD_INFO standard = {};
  // A link count that cannot be read counts as "has other names", so in doubt the read-only flag
  // stays.
  return !GetFileInformationByHandleEx(opened, FileStandardInfo, &standard, sizeof standard) ||
         (!standard.Directory && standard.NumberOfLinks > 1);
}

}  // namespace

bool set_deletion_mark(HANDLE opened, bool marked) {
  // Taking a mark back needs no look at the attributes: the invalid value skips the whole
  // read-only branch.
  const DWORD attributes = marked ? handle_attributes(opened) : INVALID_FILE_ATTRIBUTES;
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    ULONG flags = file_disposition_delete | file_disposition_ignore_readonly_attribute;
    IO_STATUS_BLOCK status_block = {};
    if (NT_SUCCESS(NtSetInformationFile(opened, &status_block, &flags, sizeof flags, file_disposition_information_ex))) {
      return true;
    }
    if (has_other_names(opened)) {
      return false;
    }
    FILE_BASIC_INFO basic = {};  // zero times: left as they are
    // Zero attributes would mean "unchanged".
    basic.FileAttributes = attributes & ~FILE_ATTRIBUTE_READONLY;
    if (basic.FileAttributes == 0) {
      basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    }
    // The result is not looked at: if the flag stays, the plain mark below is refused and that
    // failure is returned.
    SetFileInformationByHandle(opened, FileBasicInfo, &basic, sizeof basic);
  }
  FILE_DISPOSITION_INFO disposition = {static_cast<BOOLEAN>(marked ? TRUE : FALSE)};
  return SetFileInformationByHandle(opened, FileDispositionInfo, &disposition, sizeof disposition) != FALSE;
}
