#pragma once
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "packer/packer_error.h"

// A command line that the packer cannot make sense of: exit status 2.
class usage_error : public packer_error {
 public:
  using packer_error::packer_error;
};

struct option_spec {
  std::string_view name;  // without the leading "--"
  bool takes_value;
  bool repeatable = false;  // may be given more than once, each value kept
  char short_name = 0;      // "-X" stands for "--name"; 0: none
};

// "--name VALUE", "--name=VALUE", "--flag", and "-X VALUE" or "-X" for an
// option with a short name; everything else is an operand ("-" too). "--"
// ends the options.
class command_options {
 public:
  command_options(std::span<const std::string> arguments, std::span<const option_spec> known);

  std::optional<std::string> value(std::string_view name) const;
  // Every value of a repeatable option, in the order given.
  std::vector<std::string> values(std::string_view name) const;
  std::string required(std::string_view name) const;
  bool flag(std::string_view name) const { return flags_.count(std::string(name)) != 0; }
  const std::vector<std::string>& operands() const { return operands_; }

 private:
  std::map<std::string, std::vector<std::string>, std::less<>> values_;
  std::set<std::string, std::less<>> flags_;
  std::vector<std::string> operands_;
};
