/*
 * Answers from argv, getenv and the /proc/self/exe link, handing the bytes on without conversion.
 */
#include <cstdlib>

#include "packer/io/this_process.h"
#include "packer/packer_error.h"

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

std::optional<std::string> environment_variable(const char* name) {
  const char* value = std::getenv(name);
  // A variable that is set but empty gives an empty string, not nullopt, so callers can tell the
  // two apart.
  return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

std::filesystem::path own_program_path() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    throw packer_error("cannot find the packer's own location: " + error.message());
  }
  return self;
}
