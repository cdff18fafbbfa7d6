#pragma once
#include <optional>
#include <string>
#include <string_view>

// The rules the packer holds entry names to: what the launcher accepts, and
// what Windows can store as it is.

inline constexpr size_t longest_entry_name = 1023;  // UTF-16 units

// Why `name` cannot be an entry name, or nothing when it can.
std::optional<std::string> entry_name_problem(std::u16string_view name);

// The form under which Windows compares names: letter case folded. Two
// names with the same key would be one file on Windows.
std::u16string windows_name_key(std::u16string_view name);
