#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

// The version resource (RT_VERSION 1): VS_VERSIONINFO with the fixed file
// information and one string table "040904B0" (US English, Unicode).
struct version_texts {
  std::array<std::uint16_t, 4> version;  // A.B.C.D
  std::u16string company;
  std::u16string product;
  std::u16string description;  // FileDescription
  std::u16string original_filename = {};  // the packed file's own name, as Windows shows it
};

std::vector<unsigned char> make_version_block(const version_texts& texts);

// "A.B.C.D" as the version block and the launcher show it.
std::u16string version_string(const std::array<std::uint16_t, 4>& version);

// What `info` shows of a version block: the fixed file and product
// versions and the strings of its first string table, in their order.
struct version_information {
  std::optional<std::array<std::uint16_t, 4>> file_version;
  std::optional<std::array<std::uint16_t, 4>> product_version;
  std::vector<std::pair<std::u16string, std::u16string>> strings;
};

// Reads a VS_VERSIONINFO resource; a malformed one throws a packer_error.
version_information read_version_block(std::span<const unsigned char> bytes);
