/*
 * Supplies the security descriptor for private directories and tells whether two open objects
 * carry the same one. The descriptor depends on whether the process is elevated and is shared by
 * the callers of private_directory_descriptor, who must not free it. has_same_descriptor compares
 * what the system reports for both handles, which need READ_CONTROL access.
 */
#include "paths/private_security.h"

#include <aclapi.h>
#include <sddl.h>

#include <cstring>

namespace {

// Built on the first call, once, whichever thread makes it (the main
// thread, the sweep's): then only read, for as long as the process lives.
INIT_ONCE descriptor_once = INIT_ONCE_STATIC_INIT;
PSECURITY_DESCRIPTOR private_descriptor = nullptr;

// TRUE is returned even when building failed, so there is no second attempt and callers have to
// handle null.
BOOL CALLBACK build_once(PINIT_ONCE, PVOID, PVOID*) {
  private_descriptor = build_private_directory_descriptor(process_is_elevated());
  return TRUE;
}

}  // namespace

bool process_is_elevated() {
  HANDLE token = nullptr;
  // A token that cannot be read counts as not elevated.
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    return false;
  }
  TOKEN_ELEVATION elevation = {};
  DWORD size = 0;
  const bool elevated = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
                        elevation.TokenIsElevated != 0;
  CloseHandle(token);
  return elevated;
}

// The caller owns the result and frees it with LocalFree.
PSECURITY_DESCRIPTOR build_private_directory_descriptor(bool elevated) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const wchar_t* sddl = elevated ? elevated_private_directory_sddl : private_directory_sddl;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr)) {
    return nullptr;
  }
  return descriptor;
}

PSECURITY_DESCRIPTOR private_directory_descriptor() {
  InitOnceExecuteOnce(&descriptor_once, build_once, nullptr, nullptr);
  return private_descriptor;
}

namespace {

constexpr SECURITY_INFORMATION compared_parts =
    OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | LABEL_SECURITY_INFORMATION;

bool same_acl(const ACL* left, const ACL* right) {
  if (left == nullptr || right == nullptr) {
    // A missing DACL grants everyone full access while an empty one grants nothing, so null equals
    // only null.
    return left == right;
  }
  // The bytes are compared in order, so the same entries arranged differently count as different.
  return left->AclSize == right->AclSize && std::memcmp(left, right, left->AclSize) == 0;
}

}  // namespace

bool has_same_descriptor(HANDLE handle, HANDLE reference) {
  PSID owners[2] = {};
  PACL dacls[2] = {};
  PACL labels[2] = {};
  PSECURITY_DESCRIPTOR descriptors[2] = {};
  const HANDLE objects[2] = {handle, reference};
  bool read = true;
  for (int index = 0; index < 2; ++index) {
    read = read && GetSecurityInfo(objects[index], SE_FILE_OBJECT, compared_parts, &owners[index], nullptr,
                                   &dacls[index], &labels[index], &descriptors[index]) == ERROR_SUCCESS;
  }
  SECURITY_DESCRIPTOR_CONTROL controls[2] = {};
  DWORD revision = 0;
  for (int index = 0; read && index < 2; ++index) {
    read = GetSecurityDescriptorControl(descriptors[index], &controls[index], &revision) != FALSE;
  }
  // Equal lists can still differ in whether they accept inherited entries, which these flags show.
  const SECURITY_DESCRIPTOR_CONTROL protection = SE_DACL_PROTECTED | SE_SACL_PROTECTED;
  const bool same = read && owners[0] != nullptr && owners[1] != nullptr && EqualSid(owners[0], owners[1]) &&
                    same_acl(dacls[0], dacls[1]) && same_acl(labels[0], labels[1]) &&
                    (controls[0] & protection) == (controls[1] & protection);
  // Freed last, because the owners and lists point into these blocks; a failed read leaves null,
  // which LocalFree accepts.
  LocalFree(descriptors[0]);
  LocalFree(descriptors[1]);
  return same;
}
