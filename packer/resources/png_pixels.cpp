#include "packer/resources/png_pixels.h"

#include <climits>
#include <cstdlib>
#include <cstring>

// Debian's stb_image, for PNG alone and with no file access of its own: it
// builds alike for the Linux and the Windows packer, where libpng has no
// package to link for Windows. Both give the same pixels for the same file.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_FAILURE_USERMSG
#include <stb_image.h>

namespace {

constexpr unsigned char png_signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr int rgba_channels = 4;

bool is_png(const std::vector<unsigned char>& file) {
  return file.size() >= sizeof png_signature && std::memcmp(file.data(), png_signature, sizeof png_signature) == 0;
}

}  // namespace

bool png_size(const std::vector<unsigned char>& file, unsigned& width, unsigned& height) {
  int x = 0;
  int y = 0;
  int channels = 0;
  if (!is_png(file) || file.size() > INT_MAX ||
      stbi_info_from_memory(file.data(), static_cast<int>(file.size()), &x, &y, &channels) == 0) {
    return false;
  }
  width = static_cast<unsigned>(x);
  height = static_cast<unsigned>(y);
  return true;
}

bool decode_png(const std::vector<unsigned char>& file, rgba_pixels& pixels, std::string& reason) {
  int x = 0;
  int y = 0;
  int channels = 0;
  unsigned char* decoded =
      is_png(file) && file.size() <= INT_MAX
          ? stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &x, &y, &channels, rgba_channels)
          : nullptr;
  if (decoded == nullptr) {
    reason = is_png(file) ? stbi_failure_reason() : "it is not a PNG file";
    return false;
  }
  pixels.width = static_cast<unsigned>(x);
  pixels.height = static_cast<unsigned>(y);
  pixels.bytes.assign(decoded, decoded + static_cast<size_t>(x) * static_cast<size_t>(y) * rgba_channels);
  stbi_image_free(decoded);
  return true;
}
