/*
 * Ties a process created by path to a file opened beforehand. The launcher first holds the
 * program's file and reads its identity, then creates the child suspended and compares the mapped
 * image with that identity before resuming it. When creation fails over the image format, the same
 * held handle serves to read the machine field for the error message.
 */
#include "child/started_image.h"

#include <cwchar>

#include "handles/open.h"
#include "handles/verbatim_path.h"

HANDLE hold_program_file(HANDLE folder, const wchar_t* program) {
  wchar_t name[path_capacity] = {};
  const size_t units = std::wcslen(program);
  // Refused rather than cut short; a shorter name keeps a terminating zero.
  if (units >= path_capacity) {
    return nullptr;
  }
  for (size_t index = 0; index < units; ++index) {
    name[index] = program[index] == L'/' ? L'\\' : program[index];
  }
  HANDLE file = nullptr;
  open_relative(folder, name, units, {FILE_READ_DATA | FILE_READ_ATTRIBUTES, FILE_SHARE_READ, FILE_OPEN,
                                      FILE_NON_DIRECTORY_FILE},
                file);
  return file;
}

bool started_image_is(HANDLE process, const handle_identity& expected) {
  wchar_t image_path[verbatim_path_capacity];
  DWORD length = verbatim_path_capacity;
  if (!QueryFullProcessImageNameW(process, 0, image_path, &length)) {
    return false;
  }
  HANDLE image = nullptr;
  // Attribute access alone suffices for an identity and does not conflict with the held handle,
  // which shares only reading.
  if (!NT_SUCCESS(open_path(image_path, {FILE_READ_ATTRIBUTES, share_all, FILE_OPEN, FILE_NON_DIRECTORY_FILE},
                            image))) {
    return false;
  }
  handle_identity found;
  const bool same = read_identity(image, found) && same_identity(found, expected);
  CloseHandle(image);
  return same;
}

namespace {

// Returns the bytes read, 0 on failure or past the end, so callers compare it with the size they
// need.
DWORD read_at(HANDLE file, DWORD offset, void* out, DWORD count) {
  OVERLAPPED at = {};
  at.Offset = offset;
  DWORD read = 0;
  return ReadFile(file, out, count, &read, &at) ? read : 0;
}

}  // namespace

const char* foreign_machine_name(HANDLE file) {
  // "MZ", the NT headers' offset at 0x3C, there "PE\0\0" and the machine.
  unsigned char dos[64] = {};
  if (read_at(file, 0, dos, sizeof dos) != sizeof dos || dos[0] != 'M' || dos[1] != 'Z') {
    return nullptr;
  }
  // Little-endian: 80 00 00 00 gives 0x80. The cast keeps a high top byte from overflowing int.
  const DWORD nt = dos[0x3C] | dos[0x3D] << 8 | dos[0x3E] << 16 | static_cast<DWORD>(dos[0x3F]) << 24;
  unsigned char headers[6] = {};
  if (nt > 0x10000000 || read_at(file, nt, headers, sizeof headers) != sizeof headers || headers[0] != 'P' ||
      headers[1] != 'E' || headers[2] != 0 || headers[3] != 0) {
    return nullptr;
  }
  static const struct {
    WORD machine;
    const char* name;
  } machines[] = {
      {IMAGE_FILE_MACHINE_ARM64, "ARM64"},
      {IMAGE_FILE_MACHINE_ARMNT, "32-bit ARM"},
      {IMAGE_FILE_MACHINE_IA64, "Itanium"},
  };
  // Bytes 64 AA give 0xAA64, ARM64.
  const WORD machine = static_cast<WORD>(headers[4] | headers[5] << 8);
  for (const auto& known : machines) {
    if (known.machine == machine) {
      return known.name;
    }
  }
  return nullptr;
}
