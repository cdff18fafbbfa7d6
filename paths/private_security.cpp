#include "paths/private_security.h"

#include <sddl.h>

namespace {
SECURITY_ATTRIBUTES private_attributes;
}

SECURITY_ATTRIBUTES* private_directory_attributes() {
  if (private_attributes.lpSecurityDescriptor == nullptr) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // The descriptor lives as long as the process; it is never released.
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(private_directory_sddl, SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
      return nullptr;
    }
    private_attributes.nLength = sizeof private_attributes;
    private_attributes.lpSecurityDescriptor = descriptor;
    private_attributes.bInheritHandle = FALSE;
  }
  return &private_attributes;
}
