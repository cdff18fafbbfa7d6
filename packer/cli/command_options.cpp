/*
 * Sorts a command line into option values, flags and operands in one pass, then answers lookups by
 * an option's long name. The constructor does all the parsing and throws usage_error at the first
 * argument it cannot place, so a finished object holds a well-formed command line. The lookups
 * only read the containers filled then.
 */
#include "packer/cli/command_options.h"

command_options::command_options(std::span<const std::string> arguments, std::span<const option_spec> known) {
  for (size_t index = 0; index < arguments.size(); ++index) {
    const std::string& argument = arguments[index];
    if (argument == "--") {
      operands_.insert(operands_.end(), arguments.begin() + static_cast<std::ptrdiff_t>(index) + 1, arguments.end());
      return;
    }
    // A dash and one other character make a short option; "-" and "-ab" fall through to the
    // operands.
    const bool is_short = argument.size() == 2 && argument[0] == '-' && argument[1] != '-';
    if (!is_short && (argument.size() < 3 || argument.compare(0, 2, "--") != 0)) {
      operands_.push_back(argument);
      continue;
    }
    const size_t equals = is_short ? std::string::npos : argument.find('=');
    // In "--level=9" the "=" is at 7, so five characters from 2 give "level".
    const std::string given_name =
        is_short ? argument.substr(1) : argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
    const option_spec* spec = nullptr;
    for (const option_spec& candidate : known) {
      if (is_short ? candidate.short_name == argument[1] : candidate.name == given_name) {
        spec = &candidate;
      }
    }
    if (spec == nullptr) {
      throw usage_error("unknown option '" + argument.substr(0, is_short ? 2 : equals) + "'");
    }
    // Both spellings are stored under the long name, so "-m a --main b" counts as given twice.
    const std::string name(spec->name);
    if (!spec->takes_value) {
      if (equals != std::string::npos) {
        throw usage_error("option '--" + name + "' takes no value");
      }
      flags_.insert(name);
      continue;
    }
    std::string value;
    if (equals != std::string::npos) {
      value = argument.substr(equals + 1);
    } else if (index + 1 < arguments.size()) {
      // The next argument is taken whatever it looks like, even "--" or another option's name.
      value = arguments[++index];
    } else {
      throw usage_error("option '--" + name + "' needs a value");
    }
    std::vector<std::string>& given = values_[name];
    if (!given.empty() && !spec->repeatable) {
      throw usage_error("option '--" + name + "' is given twice");
    }
    given.push_back(value);
  }
}

std::optional<std::string> command_options::value(std::string_view name) const {
  const auto found = values_.find(name);
  // A stored vector is never empty: its key is made just before the first value is pushed.
  return found == values_.end() ? std::nullopt : std::optional<std::string>(found->second.front());
}

std::vector<std::string> command_options::values(std::string_view name) const {
  const auto found = values_.find(name);
  return found == values_.end() ? std::vector<std::string>() : found->second;
}

std::string command_options::required(std::string_view name) const {
  const std::optional<std::string> found = value(name);
  if (!found) {
    throw usage_error("option '--" + std::string(name) + "' is required");
  }
  return *found;
}
