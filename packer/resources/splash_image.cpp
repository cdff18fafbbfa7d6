/*
 * Turns a PNG into the splash resource and reads the size back out of such a resource. Packing
 * reads the whole file, checks its declared size, decodes it to RGBA, converts that to
 * premultiplied BGRA and compresses it behind a short header of magic, width and height. Failures
 * on that path are thrown as errors naming the splash file or zstd's complaint, whereas the
 * reading side answers a foreign header with nothing.
 */
#include "packer/resources/splash_image.h"

#include <zstd.h>

#include "packer/io/byte_source.h"
#include "packer/io/path_text.h"
#include "packer/packer_error.h"
#include "packer/resources/png_pixels.h"
#include "splash/splash_format.h"

namespace {

// Far more than any PNG of the largest size takes; a splash is read whole.
constexpr std::uint64_t largest_file_size = 64 << 20;
// The pixels are packed once and decoded at each start that shows them.
constexpr int compression_level = 19;
constexpr unsigned full_alpha = 255;

std::vector<unsigned char> read_file(const std::filesystem::path& path, const std::string& shown) {
  const file_source file(path);
  // The size is tested before the buffer is allocated, so an oversized file costs no memory. The
  // limit is 64 MiB, and a file of exactly that size still passes.
  if (file.size() > largest_file_size) {
    throw packer_error("the splash " + shown + " is larger than " + std::to_string(largest_file_size) + " bytes");
  }
  std::vector<unsigned char> bytes(static_cast<size_t>(file.size()));
  file.read(0, bytes.data(), bytes.size(), "splash");
  return bytes;
}

// A layered window takes its colours multiplied by alpha already, in
// B, G, R, A order.
std::vector<unsigned char> premultiplied_bgra(const rgba_pixels& pixels) {
  std::vector<unsigned char> out(pixels.bytes.size());
  for (size_t at = 0; at + splash_format::bytes_per_pixel <= pixels.bytes.size(); at += splash_format::bytes_per_pixel) {
    const unsigned alpha = pixels.bytes[at + 3];
    // Adding half of 255 before the division rounds to the nearest value instead of down: colour
    // 100 at alpha 127 gives (12700 + 127) / 255 = 50, where plain division would give 49. Alpha
    // 255 leaves a colour unchanged and alpha 0 turns it to 0.
    const auto times_alpha = [alpha](unsigned char colour) {
      return static_cast<unsigned char>((colour * alpha + full_alpha / 2) / full_alpha);
    };
    out[at] = times_alpha(pixels.bytes[at + 2]);
    out[at + 1] = times_alpha(pixels.bytes[at + 1]);
    out[at + 2] = times_alpha(pixels.bytes[at]);
    out[at + 3] = static_cast<unsigned char>(alpha);
  }
  return out;
}

// Stores the low byte first, so 800 (0x0320) becomes 0x20, 0x03. The two bytes must already exist
// in the vector, and a value above 65535 would lose its upper bits.
void put_u16(std::vector<unsigned char>& bytes, size_t at, unsigned value) {
  bytes[at] = static_cast<unsigned char>(value & 0xFF);
  bytes[at + 1] = static_cast<unsigned char>(value >> 8);
}

unsigned u16_at(const std::vector<unsigned char>& bytes, size_t at) {
  return static_cast<unsigned>(bytes[at] | bytes[at + 1] << 8);
}

}  // namespace

std::vector<unsigned char> make_splash_resource(const std::filesystem::path& png) {
  const std::string shown = "'" + path_text(png) + "'";
  const std::vector<unsigned char> file = read_file(png, shown);
  unsigned width = 0;
  unsigned height = 0;
  if (!png_size(file, width, height)) {
    throw packer_error("the splash " + shown + " is not a PNG image");
  }
  // Told before the decoder allocates for a size the header may only claim.
  using splash_format::largest_side;
  using splash_format::smallest_side;
  if (width < smallest_side || height < smallest_side || width > largest_side || height > largest_side) {
    throw packer_error("the splash " + shown + " is " + std::to_string(width) + " x " + std::to_string(height) +
                       " pixels; a splash is " + std::to_string(smallest_side) + " to " +
                       std::to_string(largest_side) + " pixels a side");
  }
  rgba_pixels pixels;
  std::string reason;
  if (!decode_png(file, largest_side, pixels, reason)) {
    throw packer_error("the splash " + shown + " cannot be decoded: " + reason);
  }
  const std::vector<unsigned char> bgra = premultiplied_bgra(pixels);
  // Sized for zstd's worst case, so that even incompressible pixels fit behind the header; the
  // unused tail is cut off once the frame's real length is known.
  std::vector<unsigned char> resource(splash_format::header_size + ZSTD_compressBound(bgra.size()));
  std::copy(std::begin(splash_format::magic), std::end(splash_format::magic), resource.begin());
  put_u16(resource, splash_format::width_offset, pixels.width);
  put_u16(resource, splash_format::height_offset, pixels.height);
  const size_t frame = ZSTD_compress(resource.data() + splash_format::header_size,
                                     resource.size() - splash_format::header_size, bgra.data(), bgra.size(),
                                     compression_level);
  // ZSTD_compress returns errors through the same size_t as the length, so this test has to come
  // before the value is used to resize.
  if (ZSTD_isError(frame)) {
    throw packer_error(std::string("zstd cannot compress the splash: ") + ZSTD_getErrorName(frame));
  }
  resource.resize(splash_format::header_size + frame);
  return resource;
}

std::optional<splash_facts> read_splash_facts(const std::vector<unsigned char>& start, size_t size) {
  // The length test comes first because std::equal does not look at where `start` ends. A prefix
  // that holds the header is enough: the pixels are not examined, and `size` is passed through as
  // given.
  if (start.size() < splash_format::header_size ||
      !std::equal(std::begin(splash_format::magic), std::end(splash_format::magic), start.begin())) {
    return std::nullopt;
  }
  return splash_facts{u16_at(start, splash_format::width_offset), u16_at(start, splash_format::height_offset), size};
}
