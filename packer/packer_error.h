#pragma once
#include <stdexcept>
#include <string>

// A failure the packer reports as one line and a non-zero exit status. The
// message names what was being done and to which file.
class packer_error : public std::runtime_error {
 public:
  explicit packer_error(const std::string& message) : std::runtime_error(message) {}
};

// "what: strerror(errno)", for failed system calls.
[[noreturn]] void throw_system_error(const std::string& what, int error_number);
