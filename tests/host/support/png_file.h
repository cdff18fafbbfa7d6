#pragma once
#include <filesystem>
#include <vector>

// A PNG file of 8-bit RGBA pixels, rows from the top, written by Debian's
// stb_image_write: an encoder that is not the packer's decoder.
void write_png(const std::filesystem::path& path, unsigned width, unsigned height,
               const std::vector<unsigned char>& rgba);

// The same for 8-bit RGB pixels.
void write_rgb_png(const std::filesystem::path& path, unsigned width, unsigned height,
                   const std::vector<unsigned char>& rgb);
