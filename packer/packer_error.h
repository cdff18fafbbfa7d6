#pragma once
#include <stdexcept>
#include <string>

// A failure the packer reports as one line and a non-zero exit status. The
// message names what was being done and to which file.
class packer_error : public std::runtime_error {
 public:
  explicit packer_error(const std::string& message) : std::runtime_error(message) {}
};

// A failure of an entry visitor's own (writing an entry, say), which
// callers pass on as it is rather than as a fault of the file being read.
class visitor_error : public packer_error {
 public:
  using packer_error::packer_error;
};

// "what: strerror(errno)", for failed system calls.
[[noreturn]] void throw_system_error(const std::string& what, int error_number);
