#pragma once
#include <filesystem>
#include <string>

// The SHA-256 of the file at `path`, in lower-case hex; a packer_error when
// it cannot be read.
std::string sha256_of_file(const std::filesystem::path& path);
