/*
 * Reads the import table of a PE32+ image held in memory. imports_of walks the descriptors and,
 * for each DLL, its list of 64-bit thunks; addresses in the table are RVAs, so they go through
 * pe::rva_to_offset before the little-endian readers fetch bytes.
 */
#include "tests/host/support/imports.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <span>

#include "packer/io/byte_source.h"
#include "packer/pe/pe_headers.h"

namespace {

constexpr size_t import_directory = 1;
constexpr std::uint32_t descriptor_size = 20;  // IMAGE_IMPORT_DESCRIPTOR
constexpr std::uint64_t ordinal_flag = std::uint64_t{1} << 63;

std::uint32_t u32_at(const memory_source& file, std::uint64_t offset) {
  unsigned char bytes[4] = {};
  file.read(offset, bytes, sizeof bytes, "import table");
  // The top byte is widened to unsigned first, since 0x80 or more shifted by 24 would not fit a
  // signed int.
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

std::uint64_t u64_at(const memory_source& file, std::uint64_t offset) {
  return u32_at(file, offset) | static_cast<std::uint64_t>(u32_at(file, offset + 4)) << 32;
}

std::string name_at(const memory_source& file, const pe::headers& image, std::uint32_t rva) {
  std::string name;
  // Only the start is translated; later bytes are taken from consecutive file offsets until the
  // terminating zero.
  for (std::uint64_t offset = pe::rva_to_offset(image, rva, 1, "import name");; ++offset) {
    unsigned char unit = 0;
    file.read(offset, &unit, 1, "import name");
    if (unit == 0) {
      return name;
    }
    name += static_cast<char>(unit);
  }
}

}  // namespace

std::map<std::string, std::set<std::string>> imports_of(const std::vector<unsigned char>& bytes) {
  const memory_source file(std::span<const unsigned char>(bytes.data(), bytes.size()));
  const pe::headers image = pe::read_headers(file);
  const pe::data_directory table = image.directory(import_directory);
  std::map<std::string, std::set<std::string>> imports;
  // The table is walked until a descriptor without a DLL name, not by the directory's size.
  for (std::uint32_t at = table.rva;; at += descriptor_size) {
    const std::uint64_t descriptor = pe::rva_to_offset(image, at, descriptor_size, "import descriptor");
    const std::uint32_t lookup = u32_at(file, descriptor);
    const std::uint32_t dll_name = u32_at(file, descriptor + 12);
    const std::uint32_t thunks = u32_at(file, descriptor + 16);
    if (dll_name == 0) {
      return imports;
    }
    std::string dll = name_at(file, image, dll_name);
    std::transform(dll.begin(), dll.end(), dll.begin(), [](unsigned char unit) { return std::toupper(unit); });
    // A DLL with no functions still gets an entry, and descriptors whose names differ only in case
    // share one set.
    std::set<std::string>& functions = imports[dll];
    // When the lookup table is absent, the address table serves instead, as in the file it holds
    // the same entries.
    for (std::uint32_t entry = lookup != 0 ? lookup : thunks;; entry += 8) {
      const std::uint64_t thunk = u64_at(file, pe::rva_to_offset(image, entry, 8, "import thunk"));
      if (thunk == 0) {
        break;
      }
      // 0x8000000000000011 gives "#17". Otherwise the thunk is the RVA of a 16-bit hint followed
      // by the name, hence the + 2.
      functions.insert((thunk & ordinal_flag) != 0 ? "#" + std::to_string(thunk & 0xFFFF)
                                                   : name_at(file, image, static_cast<std::uint32_t>(thunk) + 2));
    }
  }
}
