#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The splash of pack --splash: the user's PNG as the launcher shows it
// (splash/splash_format.h), or a packer_error that says in one line what is
// wrong with the file.
std::vector<unsigned char> make_splash_resource(const std::filesystem::path& png);

// What `info` shows of a splash resource.
struct splash_facts {
  unsigned width;
  unsigned height;
  size_t resource_size;
};

// The facts of a splash resource of `size` bytes from its first bytes;
// nothing when they are no splash header.
std::optional<splash_facts> read_splash_facts(const std::vector<unsigned char>& start, size_t size);
