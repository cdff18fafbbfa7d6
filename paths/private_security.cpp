#include "paths/private_security.h"

#include <sddl.h>

namespace {
PSECURITY_DESCRIPTOR private_descriptor;
}

bool process_is_elevated() {
  HANDLE token = nullptr;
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

PSECURITY_DESCRIPTOR build_private_directory_descriptor(bool elevated) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const wchar_t* sddl = elevated ? elevated_private_directory_sddl : private_directory_sddl;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr)) {
    return nullptr;
  }
  return descriptor;
}

PSECURITY_DESCRIPTOR private_directory_descriptor() {
  if (private_descriptor == nullptr) {
    private_descriptor = build_private_directory_descriptor(process_is_elevated());
  }
  return private_descriptor;
}
