/*
 * Reads the headers of a 64-bit Windows executable into one structure, and uses them to find bytes
 * by RVA and to patch the subsystem. read_headers goes from the DOS header through the COFF and
 * optional headers to the section table, since each step gives the position or size the next one
 * needs. What it refuses is reported as a packer_error, so callers get either a complete structure
 * or an exception.
 */
#include "packer/pe/pe_headers.h"

#include <cstring>

#include "packer/io/byte_sink.h"
#include "packer/packer_error.h"

namespace pe {

namespace {

constexpr std::uint32_t largest_directory_count = 16;
// More sections than this is no executable a linker made.
constexpr std::uint16_t largest_section_count = 96;

// Clearing the lowest set bit leaves zero only for a power of two: 0x1000 & 0x0FFF is 0, but
// 0x1800 & 0x17FF is 0x1000. Zero is excluded first, as it would pass that test.
bool is_power_of_two(std::uint32_t value) {
  return value != 0 && (value & (value - 1)) == 0;
}

}  // namespace

headers read_headers(const byte_source& file) {
  if (file.size() < 64 || file.u16(0, "DOS header") != dos_signature) {
    throw packer_error("not a Windows executable (no MZ header)");
  }
  headers image;
  const std::uint32_t signature_offset = file.u32(dos_pe_offset_field, "DOS header");
  if (file.u32(signature_offset, "PE signature") != pe_signature) {
    throw packer_error("not a Windows executable (no PE signature)");
  }
  image.coff_offset = signature_offset + 4;
  if (file.u16(image.coff_offset, "COFF header") != machine_amd64) {
    throw packer_error("not a 64-bit x86 Windows executable");
  }
  const std::uint16_t section_count = file.u16(image.coff_offset + 2, "COFF header");
  image.symbol_table_offset = file.u32(image.coff_offset + 8, "COFF header");
  image.optional_size = file.u16(image.coff_offset + 16, "COFF header");
  image.optional_offset = image.coff_offset + coff_header_size;
  const std::uint32_t optional = image.optional_offset;
  // A size that reaches the directories also covers the fixed fields read below, which stand
  // before them.
  if (image.optional_size < directories_field || file.u16(optional, "optional header") != pe32_plus_magic) {
    throw packer_error("not a PE32+ executable");
  }
  image.size_of_initialized_data = file.u32(optional + size_of_initialized_data_field, "optional header");
  image.section_alignment = file.u32(optional + section_alignment_field, "optional header");
  image.file_alignment = file.u32(optional + file_alignment_field, "optional header");
  image.size_of_headers = file.u32(optional + size_of_headers_field, "optional header");
  if (!is_power_of_two(image.section_alignment) || !is_power_of_two(image.file_alignment)) {
    throw packer_error("the executable's section or file alignment is not a power of two");
  }

  const std::uint32_t directory_count = file.u32(optional + directory_count_field, "optional header");
  // The count is tested first, which keeps the product at 128 or less, so a huge count cannot wrap
  // and seem to fit.
  if (directory_count > largest_directory_count ||
      directories_field + directory_count * 8 > image.optional_size) {
    throw packer_error("the executable's data directories do not fit its optional header");
  }
  for (std::uint32_t index = 0; index < directory_count; ++index) {
    const std::uint32_t at = optional + directories_field + index * 8;
    image.directories.push_back({file.u32(at, "data directories"), file.u32(at + 4, "data directories")});
  }

  if (section_count == 0 || section_count > largest_section_count) {
    throw packer_error("the executable has " + std::to_string(section_count) + " sections");
  }
  for (std::uint16_t index = 0; index < section_count; ++index) {
    const std::uint64_t at = image.section_table_offset() + std::uint64_t{index} * section_header_size;
    char name[8];
    file.read(at, name, sizeof name, "section table");
    section_header section;
    // A name that fills all eight bytes has no terminator, so the length is bounded by the array.
    section.name.assign(name, strnlen(name, sizeof name));
    section.virtual_size = file.u32(at + 8, "section table");
    section.virtual_address = file.u32(at + 12, "section table");
    section.raw_size = file.u32(at + 16, "section table");
    section.raw_offset = file.u32(at + 20, "section table");
    image.sections.push_back(section);
  }
  return image;
}

// The whole range must lie in the raw data of one section; the headers are not searched. With a
// section at 0x1000 whose 0x200 raw bytes start at 0x400, 16 bytes at 0x11F0 give offset 0x5F0,
// while 17 bytes there throw.
std::uint64_t rva_to_offset(const headers& image, std::uint32_t rva, std::uint32_t size, const char* what) {
  for (const section_header& section : image.sections) {
    const std::uint64_t start = section.virtual_address;
    const std::uint64_t end = start + section.raw_size;
    if (rva >= start && std::uint64_t{rva} + size <= end) {
      return std::uint64_t{section.raw_offset} + (rva - start);
    }
  }
  throw packer_error(std::string("the executable's ") + what + " lies outside its sections");
}

// Throws before changing anything if the headers are refused. Only the subsystem field is written,
// so an image checksum computed earlier no longer matches.
void set_subsystem(std::vector<unsigned char>& image, std::uint16_t subsystem) {
  const headers read = read_headers(memory_source(image));
  set_u16(image, read.optional_offset + subsystem_field, subsystem);
}

}  // namespace pe
