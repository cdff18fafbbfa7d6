#include "tests/support/pe_image.h"

#include <stdexcept>

namespace pe_image {

namespace {

std::uint32_t u16(const std::string& image, std::size_t at) {
  if (at + 2 > image.size()) {
    throw std::runtime_error("the image is cut short");
  }
  return static_cast<unsigned char>(image[at]) | static_cast<std::uint32_t>(static_cast<unsigned char>(image[at + 1])) << 8;
}

std::uint32_t u32(const std::string& image, std::size_t at) {
  return u16(image, at) | u16(image, at + 2) << 16;
}

struct section {
  std::uint32_t virtual_address;
  std::uint32_t raw_size;
  std::uint32_t raw_offset;
};

// The file offset of `rva`, through the section table.
std::size_t file_offset(const std::string& image, std::size_t table, unsigned count, std::uint32_t rva) {
  for (unsigned index = 0; index < count; ++index) {
    const std::size_t at = table + index * 40;
    const section found = {u32(image, at + 12), u32(image, at + 16), u32(image, at + 20)};
    if (rva >= found.virtual_address && rva - found.virtual_address < found.raw_size) {
      return found.raw_offset + (rva - found.virtual_address);
    }
  }
  throw std::runtime_error("an address outside the sections");
}

// The offset field of the entry of the table at `table` (a file offset)
// with the numeric id `id`, or of its first entry when `id` is empty.
std::optional<std::uint32_t> entry(const std::string& image, std::size_t table, std::optional<std::uint16_t> id) {
  const unsigned named = u16(image, table + 12);
  const unsigned numbered = u16(image, table + 14);
  for (unsigned index = 0; index < named + numbered; ++index) {
    const std::size_t at = table + 16 + index * 8;
    if (!id || u32(image, at) == *id) {
      return u32(image, at + 4);
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::size_t> resource_data_entry(const std::string& image, std::uint16_t type, std::uint16_t id) {
  constexpr std::uint32_t subdirectory = 0x80000000u;
  constexpr std::size_t resource_directory_index = 2;
  const std::size_t nt = u32(image, 0x3C);
  const unsigned sections = u16(image, nt + 6);
  const std::size_t optional_header = nt + 24;
  const std::size_t table = optional_header + u16(image, nt + 20);
  // PE32+: the data directories begin 112 bytes into the optional header.
  const std::uint32_t root_rva = u32(image, optional_header + 112 + resource_directory_index * 8);
  if (root_rva == 0) {
    return std::nullopt;
  }
  const std::size_t root = file_offset(image, table, sections, root_rva);
  std::optional<std::uint32_t> field = entry(image, root, type);
  if (field && (*field & subdirectory) != 0) {
    field = entry(image, root + (*field & ~subdirectory), id);
  }
  if (field && (*field & subdirectory) != 0) {
    field = entry(image, root + (*field & ~subdirectory), std::nullopt);
  }
  if (!field || (*field & subdirectory) != 0) {
    return std::nullopt;
  }
  return root + *field;
}

}  // namespace pe_image
