/*
 * Creates a uniquely named directory and keeps it registered for removal on interruption for as
 * long as the object lives.
 */
#include "packer/io/temporary_directory.h"

#include <stdlib.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include "packer/io/interruption.h"
#include "packer/packer_error.h"

temporary_directory::temporary_directory() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && base[0] != 0 ? base : "/tmp") + "/feldro-onefile-XXXXXX";
  // mkdtemp rewrites the X's in place, so it gets a writable, zero-terminated copy; `pattern`
  // stays whole for the error message.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back(0);
  if (mkdtemp(name.data()) == nullptr) {
    throw_system_error("cannot create a temporary directory in '" + pattern + "'", errno);
  }
  path_ = name.data();
  remove_on_interruption(path_);
}

temporary_directory::~temporary_directory() {
  keep_on_interruption(path_);
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}
