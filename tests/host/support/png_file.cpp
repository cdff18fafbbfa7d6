#include "tests/host/support/png_file.h"

#include <stdexcept>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace {

void write_pixels(const std::filesystem::path& path, unsigned width, unsigned height, int channels,
                  const std::vector<unsigned char>& pixels) {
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
