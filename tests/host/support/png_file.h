#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// A PNG file of 8-bit RGBA pixels, rows from the top, written by Debian's
// stb_image_write: an encoder that is not the packer's decoder.
void write_png(const std::filesystem::path& path, unsigned width, unsigned height,
               const std::vector<unsigned char>& rgba);

// The same for 8-bit RGB pixels.
void write_rgb_png(const std::filesystem::path& path, unsigned width, unsigned height,
                   const std::vector<unsigned char>& rgb);

// A PNG file of one IHDR (8-bit RGBA, `width` x `height`), one IDAT of
// `inflated` compressed by stb_image_write's deflate, and IEND: for image
// data that does not fit its header.
std::string png_with_image_data(std::uint32_t width, std::uint32_t height, const std::string& inflated);

// The chunk TYPE with `data`, its length before and its CRC after.
std::string png_chunk(const char (&type)[5], const std::string& data);

// A PNG file's pixels as 8-bit RGBA, rows from the top, as Debian's
// stb_image decodes it.
struct rgba_image {
  unsigned width = 0;
  unsigned height = 0;
  std::vector<unsigned char> rgba;
};
rgba_image read_png(const std::filesystem::path& path);
