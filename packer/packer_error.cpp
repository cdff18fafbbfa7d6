/*
 * Throws a packer_error whose text ends with strerror's wording for the given number.
 */
#include "packer/packer_error.h"

#include <cstring>

void throw_system_error(const std::string& what, int error_number) {
  throw packer_error(what + ": " + std::strerror(error_number));
}
