#include "packer/resources/icon.h"

#include <cstring>

#include "packer/io/byte_sink.h"
#include "packer/packer_error.h"
#include "packer/resources/resource_ids.h"

namespace {

constexpr unsigned char png_signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint32_t icon_size = 256;
constexpr unsigned char color_type_rgb = 2;
constexpr unsigned char color_type_rgba = 6;

std::uint32_t big_endian_u32(const unsigned char* bytes) {
  return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 | bytes[3];
}

const char* color_type_name(unsigned char type) {
  switch (type) {
    case 0: return "grayscale";
    case 3: return "palette";
    case 4: return "grayscale with alpha";
    default: return "an unknown colour type";
  }
}

// Walks the chunks: IHDR first, IEND last, every length inside the file.
void check_chunks(const std::vector<unsigned char>& png, const std::string& source) {
  size_t offset = sizeof png_signature;
  bool first = true;
  while (offset + 12 <= png.size()) {
    const std::uint32_t length = big_endian_u32(&png[offset]);
    const std::string type(reinterpret_cast<const char*>(&png[offset + 4]), 4);
    if (first && type != "IHDR") {
      throw packer_error("icon '" + source + "' is not a valid PNG file: it does not start with IHDR");
    }
    if (length > png.size() - offset - 12) {
      throw packer_error("icon '" + source + "' is not a valid PNG file: it is cut short");
    }
    offset += 12 + length;
    if (type == "IEND") {
      return;
    }
    first = false;
  }
  throw packer_error("icon '" + source + "' is not a valid PNG file: it is cut short");
}

}  // namespace

icon_resources make_icon_resources(std::vector<unsigned char> png, const std::string& source) {
  if (png.size() < sizeof png_signature + 25 ||
      std::memcmp(png.data(), png_signature, sizeof png_signature) != 0) {
    throw packer_error("icon '" + source + "' is not a PNG file");
  }
  check_chunks(png, source);
  const unsigned char* header = &png[16];
  const std::uint32_t width = big_endian_u32(header);
  const std::uint32_t height = big_endian_u32(header + 4);
  const unsigned char bit_depth = header[8];
  const unsigned char color_type = header[9];
  if (width != icon_size || height != icon_size) {
    throw packer_error("icon '" + source + "' is " + std::to_string(width) + " x " + std::to_string(height) +
                       " pixels; Windows expects 256 x 256");
  }
  if (color_type != color_type_rgb && color_type != color_type_rgba) {
    throw packer_error("icon '" + source + "' is " + color_type_name(color_type) +
                       "; Windows expects 8-bit RGB or RGBA");
  }
  if (bit_depth != 8) {
    throw packer_error("icon '" + source + "' has " + std::to_string(bit_depth) +
                       " bits per channel; Windows expects 8-bit RGB or RGBA");
  }

  icon_resources resources;
  // GRPICONDIR and its one GRPICONDIRENTRY; width and height 0 stand for 256.
  std::vector<unsigned char>& group = resources.group;
  put_u16(group, 0);
  put_u16(group, 1);  // icons
  put_u16(group, 1);  // entries
  group.push_back(0);
  group.push_back(0);
  group.push_back(0);  // colours in a palette
  group.push_back(0);
  put_u16(group, 1);  // planes
  put_u16(group, color_type == color_type_rgba ? 32 : 24);
  put_u32(group, static_cast<std::uint32_t>(png.size()));
  put_u16(group, resource_ids::only_id);
  resources.image = std::move(png);
  return resources;
}
