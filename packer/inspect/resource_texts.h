#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

// What `info` shows of a version block: the fixed file and product
// versions and the strings of its first string table, in their order.
struct version_information {
  std::optional<std::array<std::uint16_t, 4>> file_version;
  std::optional<std::array<std::uint16_t, 4>> product_version;
  std::vector<std::pair<std::u16string, std::u16string>> strings;
};

// Reads a VS_VERSIONINFO resource; a malformed one throws a packer_error.
version_information read_version_block(std::span<const unsigned char> bytes);

// What `info` shows of an application manifest; each is empty when the
// manifest does not say.
struct manifest_settings {
  std::string execution_level;  // requestedExecutionLevel's level
  std::string long_path_aware;  // longPathAware's text
};

manifest_settings read_manifest_settings(std::span<const unsigned char> bytes);
