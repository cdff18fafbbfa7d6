#pragma once
#include <cstddef>
#include <filesystem>
#include <string>

inline constexpr size_t sha256_size = 32;

// The SHA-256 of the file at `path`, in lower-case hex; a packer_error when
// it cannot be read.
std::string sha256_of_file(const std::filesystem::path& path);

// Bytes as lower-case hex digits, two for each.
std::string lower_hex(const unsigned char* bytes, size_t count);
