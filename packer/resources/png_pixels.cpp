#include "packer/resources/png_pixels.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>

// Debian's stb_image, for PNG alone and with no file access of its own: it
// builds alike for the Linux and the Windows packer, where libpng has no
// package to link for Windows. Both give the same pixels for the same file.
// It has no limit of its own on what image data inflates to, and for some
// damaged files it fails without a reason: both are handled before and
// after it here.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_FAILURE_USERMSG
#include <stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

namespace {

constexpr unsigned char png_signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr int rgba_channels = 4;
// A chunk: length (4, big-endian), type (4), data, CRC (4).
constexpr size_t chunk_frame = 12;
constexpr size_t header_data_size = 13;  // IHDR: width, height, depth, colour, compression, filter, interlace

bool is_png(const std::vector<unsigned char>& file) {
  return file.size() >= sizeof png_signature && std::memcmp(file.data(), png_signature, sizeof png_signature) == 0;
}

std::uint32_t big_endian_u32(const unsigned char* bytes) {
  return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 | bytes[3];
}

struct image_header {
  std::uint32_t width;
  std::uint32_t height;
  unsigned depth;
  unsigned colour_type;
  bool interlaced;
};

// The bytes a row of `width` pixels takes once inflated, its filter byte
// included; 0 for an empty row.
std::uint64_t row_bytes(std::uint64_t width, unsigned bits_per_pixel) {
  return width == 0 ? 0 : 1 + (width * bits_per_pixel + 7) / 8;
}

// What the image data inflates to for this header (Adam7's seven passes
// for an interlaced one); nothing for a colour type and depth PNG does not
// have.
std::optional<std::uint64_t> inflated_size(const image_header& header) {
  const unsigned depth = header.depth;
  const bool eight_or_sixteen = depth == 8 || depth == 16;
  const bool up_to_eight = depth == 1 || depth == 2 || depth == 4 || depth == 8;
  unsigned channels = 0;
  switch (header.colour_type) {
    case 0: channels = 1; break;  // grey
    case 2: channels = 3; break;  // RGB
    case 3: channels = 1; break;  // palette index
    case 4: channels = 2; break;  // grey and alpha
    case 6: channels = 4; break;  // RGBA
    default: return std::nullopt;
  }
  if (!(header.colour_type == 0 ? up_to_eight || depth == 16
                                : header.colour_type == 3 ? up_to_eight : eight_or_sixteen)) {
    return std::nullopt;
  }
  const unsigned bits = channels * header.depth;
  if (!header.interlaced) {
    return std::uint64_t{header.height} * row_bytes(header.width, bits);
  }
  struct pass {
    unsigned x0, y0, dx, dy;
  };
  constexpr pass passes[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                             {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  std::uint64_t total = 0;
  for (const pass& each : passes) {
    const std::uint64_t columns = header.width > each.x0 ? (header.width - each.x0 + each.dx - 1) / each.dx : 0;
    const std::uint64_t rows = header.height > each.y0 ? (header.height - each.y0 + each.dy - 1) / each.dy : 0;
    total += rows * row_bytes(columns, bits);
  }
  return total;
}

// Walks the chunks up to IEND: IHDR first, each inside the file; gathers
// the header and the image data. False with a reason otherwise.
bool read_chunks(const std::vector<unsigned char>& file, image_header& header, std::vector<unsigned char>& data,
                 std::string& reason) {
  size_t offset = sizeof png_signature;
  for (bool first = true;; first = false) {
    if (file.size() - offset < chunk_frame) {
      reason = "it is cut short";
      return false;
    }
    const std::uint32_t length = big_endian_u32(&file[offset]);
    const unsigned char* type = &file[offset + 4];
    if (length > file.size() - offset - chunk_frame) {
      reason = "a chunk runs past the end of the file";
      return false;
    }
    const unsigned char* content = &file[offset + 8];
    if (first != (std::memcmp(type, "IHDR", 4) == 0) || (first && length != header_data_size)) {
      reason = "it does not start with one image header";
      return false;
    }
    if (first) {
      header = {big_endian_u32(content), big_endian_u32(content + 4), content[8], content[9], content[12] != 0};
    } else if (std::memcmp(type, "IDAT", 4) == 0) {
      data.insert(data.end(), content, content + length);
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      return true;
    }
    offset += chunk_frame + length;
  }
}

// Whether the image data inflates to no more than `limit` bytes, inflated
// into a buffer of one byte more: stb_image's own inflate, which refuses to
// grow a buffer it was given.
bool inflates_within(const std::vector<unsigned char>& data, std::uint64_t limit) {
  if (limit >= INT_MAX || data.size() > INT_MAX) {
    return false;
  }
  std::vector<char> inflated(static_cast<size_t>(limit) + 1);
  const int size = stbi_zlib_decode_buffer(inflated.data(), static_cast<int>(inflated.size()),
                                           reinterpret_cast<const char*>(data.data()), static_cast<int>(data.size()));
  return size >= 0 && static_cast<std::uint64_t>(size) <= limit;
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

bool decode_png(const std::vector<unsigned char>& file, unsigned largest_side, rgba_pixels& pixels,
                std::string& reason) {
  image_header header = {};
  std::vector<unsigned char> data;
  if (!is_png(file) || file.size() > INT_MAX) {
    reason = "it is not a PNG file";
    return false;
  }
  if (!read_chunks(file, header, data, reason)) {
    return false;
  }
  if (header.width == 0 || header.height == 0 || header.width > largest_side || header.height > largest_side) {
    reason = "its header declares " + std::to_string(header.width) + " x " + std::to_string(header.height) + " pixels";
    return false;
  }
  const std::optional<std::uint64_t> limit = inflated_size(header);
  if (!limit) {
    reason = "its header declares colour type " + std::to_string(header.colour_type) + " at " +
             std::to_string(header.depth) + " bits, which PNG does not have";
    return false;
  }
  if (!inflates_within(data, *limit)) {
    reason = "its image data is damaged or inflates to more than its " + std::to_string(header.width) + " x " +
             std::to_string(header.height) + " pixels hold";
    return false;
  }
  int x = 0;
  int y = 0;
  int channels = 0;
  unsigned char* decoded =
      stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &x, &y, &channels, rgba_channels);
  if (decoded == nullptr) {
    const char* found = stbi_failure_reason();
    reason = found != nullptr ? found : "the decoder could not read it";
    return false;
  }
  pixels.width = static_cast<unsigned>(x);
  pixels.height = static_cast<unsigned>(y);
  pixels.bytes.assign(decoded, decoded + static_cast<size_t>(x) * static_cast<size_t>(y) * rgba_channels);
  stbi_image_free(decoded);
  return true;
}

std::vector<unsigned char> rgba_png_of(const rgba_pixels& pixels) {
  int size = 0;
  unsigned char* encoded =
      stbi_write_png_to_mem(pixels.bytes.data(), static_cast<int>(pixels.width) * rgba_channels,
                            static_cast<int>(pixels.width), static_cast<int>(pixels.height), rgba_channels, &size);
  if (encoded == nullptr) {
    throw std::bad_alloc();
  }
  std::vector<unsigned char> file(encoded, encoded + size);
  STBIW_FREE(encoded);
  return file;
}
