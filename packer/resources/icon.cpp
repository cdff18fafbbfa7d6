/*
 * Turns an icon file into the images and the group directory that an executable stores, and reads
 * such a directory back. An .ico file keeps its images byte for byte and has only its directory
 * entries rewritten; any other file must be a PNG that passes the checks on its chunks, size,
 * colour type and depth, and is encoded anew if it is RGB. Sizes and offsets from the input are
 * tested before the bytes they lead to are read, and a failed test throws.
 */
#include "packer/resources/icon.h"

#include <cstring>

#include "packer/io/byte_sink.h"
#include "packer/packer_error.h"
#include "packer/resources/png_pixels.h"
#include "packer/resources/resource_ids.h"

namespace {

constexpr unsigned char png_signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint32_t icon_size = 256;
constexpr unsigned char color_type_rgb = 2;
constexpr unsigned char color_type_rgba = 6;

// PNG numbers are big-endian, unlike those of an .ico file, which u16_at and u32_at read. Each
// byte is widened before its shift, so the top one cannot run into a sign bit.
std::uint32_t big_endian_u32(const unsigned char* bytes) {
  return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 | bytes[3];
}

// Called only for types other than RGB and RGBA, so those two need no case.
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
  // The caller has already matched the signature, so the walk starts behind it.
  size_t offset = sizeof png_signature;
  bool first = true;
  // 12 bytes are a chunk without data: length, type and checksum. With that many left, the
  // subtraction below cannot wrap.
  while (offset + 12 <= png.size()) {
    const std::uint32_t length = big_endian_u32(&png[offset]);
    const std::string type(reinterpret_cast<const char*>(&png[offset + 4]), 4);
    if (first && type != "IHDR") {
      throw packer_error("icon '" + source + "' is not a valid PNG file: it does not start with IHDR");
    }
    if (length > png.size() - offset - 12) {
      throw packer_error("icon '" + source + "' is not a valid PNG file: it is cut short");
    }
    // An IHDR of 13 data bytes at offset 8 puts the next chunk at 8 + 12 + 13 = 33.
    offset += 12 + length;
    // Bytes after IEND are not looked at; the checksums are not compared either.
    if (type == "IEND") {
      return;
    }
    first = false;
  }
  throw packer_error("icon '" + source + "' is not a valid PNG file: it is cut short");
}

// ICONDIR: reserved 0, type 1, count; then count ICONDIRENTRY of 16 bytes
// (width, height, colours, reserved, planes u16, bits u16, size u32, offset
// u32). A group directory has the same head and entries of 14 bytes, the
// offset replaced by the RT_ICON id (u16).
constexpr size_t directory_head_size = 6;
constexpr size_t file_entry_size = 16;
constexpr size_t group_entry_size = 14;
constexpr std::uint16_t icon_type = 1;
constexpr std::uint32_t bitmap_header_size = 40;  // BITMAPINFOHEADER

// Does not test the range: the caller must know that at + 1 lies inside `bytes`.
std::uint16_t u16_at(const std::vector<unsigned char>& bytes, size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

std::uint32_t u32_at(const std::vector<unsigned char>& bytes, size_t at) {
  return u16_at(bytes, at) | std::uint32_t{u16_at(bytes, at + 2)} << 16;
}

// A PNG starts with 0x89, so it never passes for an .ico file. A directory that counts no images
// is not taken as one either.
bool is_ico(const std::vector<unsigned char>& file) {
  return file.size() >= directory_head_size && u16_at(file, 0) == 0 && u16_at(file, 2) == icon_type &&
         u16_at(file, 4) != 0;
}

void put_group_head(std::vector<unsigned char>& group, size_t count) {
  put_u16(group, 0);
  put_u16(group, icon_type);
  put_u16(group, static_cast<std::uint16_t>(count));
}

icon_resources from_ico(const std::vector<unsigned char>& file, const std::string& source) {
  const size_t count = u16_at(file, 4);
  // Proves the whole directory present before an entry is read: two images need 6 + 2 * 16 = 38
  // bytes.
  if (file.size() < directory_head_size + count * file_entry_size) {
    throw packer_error("icon '" + source + "' is not a valid .ico file: its directory is cut short");
  }
  icon_resources resources;
  put_group_head(resources.group, count);
  for (size_t index = 0; index < count; ++index) {
    const size_t entry = directory_head_size + index * file_entry_size;
    const std::uint32_t size = u32_at(file, entry + 8);
    const std::uint32_t offset = u32_at(file, entry + 12);
    // The offset is tested first so that file.size() - offset cannot wrap; adding offset and size
    // in 32 bits could.
    if (size == 0 || offset > file.size() || size > file.size() - offset) {
      throw packer_error("icon '" + source + "' is not a valid .ico file: image " + std::to_string(index + 1) +
                         " lies outside the file");
    }
    std::vector<unsigned char> image(file.begin() + offset, file.begin() + offset + size);
    const bool png = image.size() >= sizeof png_signature &&
                     std::memcmp(image.data(), png_signature, sizeof png_signature) == 0;
    // A PNG image gets the same chunk walk as a PNG file, but not its limits on size and colour; a
    // bitmap must begin with its header's size, 40.
    if (png) {
      check_chunks(image, source);
    } else if (image.size() < bitmap_header_size || u32_at(image, 0) != bitmap_header_size) {
      throw packer_error("icon '" + source + "' is not a valid .ico file: image " + std::to_string(index + 1) +
                         " is neither a PNG nor a bitmap");
    }
    // The first 12 bytes, width to size, are the same in both formats. The two-byte identifier
    // then takes the place of the four-byte offset, which makes 14 bytes of 16.
    resources.group.insert(resources.group.end(), file.begin() + entry, file.begin() + entry + 12);
    // The identifiers count up from only_id in step with `images`, so the order of the images must
    // not change afterwards.
    put_u16(resources.group, static_cast<std::uint16_t>(resource_ids::only_id + index));
    resources.images.push_back(std::move(image));
  }
  return resources;
}

}  // namespace

std::vector<icon_image> read_icon_group(const std::vector<unsigned char>& group) {
  // The length is tested before the type and count are read, and the count before any entry. A
  // count of 0 is accepted and gives an empty list.
  if (group.size() < directory_head_size || u16_at(group, 2) != icon_type ||
      group.size() < directory_head_size + u16_at(group, 4) * group_entry_size) {
    throw packer_error("the icon group is malformed");
  }
  std::vector<icon_image> images;
  for (size_t index = 0; index < u16_at(group, 4); ++index) {
    const size_t entry = directory_head_size + index * group_entry_size;
    // The bits per pixel follow four single bytes and the two-byte planes field, hence + 6.
    images.push_back({group[entry] == 0 ? 256u : group[entry], group[entry + 1] == 0 ? 256u : group[entry + 1],
                      u16_at(group, entry + 6)});
  }
  return images;
}

// `png` may hold an .ico file on entry; past the first test it is treated as a PNG.
icon_resources make_icon_resources(std::vector<unsigned char> png, const std::string& source) {
  if (is_ico(png)) {
    return from_ico(png, source);
  }
  // 25 bytes are a whole IHDR chunk, 12 + 13, so the header fields read below lie inside the file.
  if (png.size() < sizeof png_signature + 25 ||
      std::memcmp(png.data(), png_signature, sizeof png_signature) != 0) {
    throw packer_error("icon '" + source + "' is neither a PNG nor an .ico file");
  }
  check_chunks(png, source);
  // Skips the signature (8), the chunk's length (4) and its type (4). check_chunks has shown that
  // this first chunk is IHDR.
  const unsigned char* header = &png[16];
  const std::uint32_t width = big_endian_u32(header);
  const std::uint32_t height = big_endian_u32(header + 4);
  const unsigned char bit_depth = header[8];
  const unsigned char color_type = header[9];
  if (width != icon_size || height != icon_size) {
    throw packer_error("icon '" + source + "' is " + std::to_string(width) + " x " + std::to_string(height) +
                       " pixels; Windows expects 256 x 256");
  }
  // Tested before the bit depth, so a palette image of 4 bits is refused for its colour type.
  if (color_type != color_type_rgb && color_type != color_type_rgba) {
    throw packer_error("icon '" + source + "' is " + color_type_name(color_type) +
                       "; Windows expects 8-bit RGB or RGBA");
  }
  if (bit_depth != 8) {
    throw packer_error("icon '" + source + "' has " + std::to_string(bit_depth) +
                       " bits per channel; Windows expects 8-bit RGB or RGBA" +
                       (bit_depth == 16 ? " (ImageMagick makes one with: convert ICON.png -depth 8 ICON-8.png)" : ""));
  }

  // Windows is given RGBA alone: under Wine an RGB PNG icon loads with red
  // and blue swapped and every pixel transparent.
  if (color_type == color_type_rgb) {
    rgba_pixels pixels;
    std::string reason;
    // The chunk walk does not look into the pixel data, so decoding can still fail here.
    if (!decode_png(png, icon_size, pixels, reason)) {
      throw packer_error("icon '" + source + "' cannot be decoded: " + reason);
    }
    // Must happen before the group is built, which records the size of the final bytes.
    png = rgba_png_of(pixels);
  }

  icon_resources resources;
  // GRPICONDIR and its one GRPICONDIRENTRY; width and height 0 stand for 256.
  std::vector<unsigned char>& group = resources.group;
  put_group_head(group, 1);
  group.push_back(0);
  group.push_back(0);
  group.push_back(0);  // colours in a palette
  group.push_back(0);
  put_u16(group, 1);  // planes
  // Bits per pixel: four channels of 8 bits.
  put_u16(group, 32);
  put_u32(group, static_cast<std::uint32_t>(png.size()));
  put_u16(group, resource_ids::only_id);
  // Moved only now, because the group needed png.size() above.
  resources.images.push_back(std::move(png));
  return resources;
}
