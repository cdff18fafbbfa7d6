/*
 * Writes and reads PNG files through the stb libraries, whose implementations are compiled here.
 * write_png and write_rgb_png encode whole images through write_pixels, while png_with_image_data
 * joins chunks itself, so that the header and the image data may disagree. read_png decodes a file
 * back to pixels.
 */
#include "tests/host/support/png_file.h"

#include <stdexcept>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>

namespace {

void write_pixels(const std::filesystem::path& path, unsigned width, unsigned height, int channels,
                  const std::vector<unsigned char>& pixels) {
  // The size is checked first because stb gets only a pointer and would read past a short vector.
  // The last argument is the length of a row in bytes.
  if (pixels.size() != static_cast<size_t>(width) * height * static_cast<size_t>(channels) ||
      stbi_write_png(path.c_str(), static_cast<int>(width), static_cast<int>(height), channels, pixels.data(),
                     static_cast<int>(width) * channels) == 0) {
    throw std::runtime_error("cannot write the PNG " + path.string());
  }
}

}  // namespace

void write_png(const std::filesystem::path& path, unsigned width, unsigned height,
               const std::vector<unsigned char>& rgba) {
  write_pixels(path, width, height, 4, rgba);
}

void write_rgb_png(const std::filesystem::path& path, unsigned width, unsigned height,
                   const std::vector<unsigned char>& rgb) {
  write_pixels(path, width, height, 3, rgb);
}

namespace {

// PNG stores its integers high byte first: 13 becomes 00 00 00 0D.
std::string big_endian(std::uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
          static_cast<char>(value)};
}

// CRC-32 of PNG (ISO 3309), bit by bit.
std::uint32_t crc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char byte : bytes) {
    // Without the cast, a negative char would be sign-extended and disturb the upper 24 bits.
    crc ^= static_cast<unsigned char>(byte);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc >> 1) ^ ((crc & 1) != 0 ? 0xEDB88320u : 0);
    }
  }
  return ~crc;
}

}  // namespace

// The array parameter fits a four-letter literal with its terminator, which is left out. The
// length counts `data` alone, but the CRC covers the type too, so even an empty IEND has one.
std::string png_chunk(const char (&type)[5], const std::string& data) {
  const std::string typed = std::string(type, 4) + data;
  return big_endian(static_cast<std::uint32_t>(data.size())) + typed + big_endian(crc32(typed));
}

// `inflated` must bring its own filter byte before each row: a 2 x 2 image that fits its header
// takes 2 * (1 + 2 * 4) = 18 bytes.
std::string png_with_image_data(std::uint32_t width, std::uint32_t height, const std::string& inflated) {
  int size = 0;
  unsigned char* deflated =
      stbi_zlib_compress(reinterpret_cast<unsigned char*>(const_cast<char*>(inflated.data())),
                         static_cast<int>(inflated.size()), &size, 8);
  if (deflated == nullptr) {
    throw std::runtime_error("cannot deflate the image data");
  }
  const std::string data(reinterpret_cast<const char*>(deflated), static_cast<size_t>(size));
  STBIW_FREE(deflated);
  // Depth 8, colour type 6 (RGBA), then compression, filter and interlace methods of zero. The
  // length 5 keeps those zeros and makes the header 13 bytes.
  const std::string header = big_endian(width) + big_endian(height) + std::string("\x08\x06\x00\x00\x00", 5);
  return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", header) + png_chunk("IDAT", data) +
         png_chunk("IEND", "");
}

rgba_image read_png(const std::filesystem::path& path) {
  int width = 0;
  int height = 0;
  int channels = 0;
  // The 4 asks for RGBA whatever the file holds, while `channels` receives the file's own count.
  // The copy below must therefore multiply by 4, not by `channels`.
  unsigned char* pixels = stbi_load(path.c_str(), &width, &height, &channels, 4);
  if (pixels == nullptr) {
    throw std::runtime_error("cannot read the PNG " + path.string());
  }
  rgba_image image;
  image.width = static_cast<unsigned>(width);
  image.height = static_cast<unsigned>(height);
  image.rgba.assign(pixels, pixels + static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  stbi_image_free(pixels);
  return image;
}
