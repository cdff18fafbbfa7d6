/*
 * Finds the names of the DLLs an image loads by walking its import and delay-load tables in the
 * file, without mapping it. read_layout gathers the directories and sections, file_offset uses
 * them to turn RVAs into file positions, and table_names walks either table with a callback that
 * knows where its descriptors keep the name. Damage in the headers gives no result at all, while
 * damage in a table costs only the names that cannot be read.
 */
#include "packer/pe/imports.h"

#include <algorithm>

#include "packer/packer_error.h"
#include "packer/pe/pe_headers.h"

namespace pe {

namespace {

constexpr std::uint16_t pe32_magic = 0x10B;
// Positions in the optional header's array of data directories, fixed by the PE format.
constexpr size_t import_directory = 1;
constexpr size_t delay_import_directory = 13;
constexpr std::uint32_t import_descriptor_size = 20;
constexpr std::uint32_t import_name_field = 12;
constexpr std::uint32_t delay_descriptor_size = 32;
constexpr std::uint32_t delay_name_field = 4;
// Descriptors whose names are RVAs; without it (compilers of the 1990s)
// they are addresses.
constexpr std::uint32_t delay_rva_attribute = 1;
// No linker writes more; a table that runs on is damaged.
constexpr std::uint32_t most_descriptors = 4096;
// Counted without the terminator: a name of 255 bytes is accepted, one of 256 is dropped rather
// than cut.
constexpr size_t longest_name = 255;
constexpr std::uint16_t most_sections = 96;

// The few header fields needed to resolve RVAs, held in one form for both PE32 and PE32+.
struct image_layout {
  std::uint64_t image_base = 0;
  std::uint32_t size_of_headers = 0;
  std::vector<data_directory> directories;
  std::vector<section_header> sections;
};

// Returns nothing when a check fails, and lets the packer_error of a failed read pass to
// read_imports, which treats it the same way. is_dll is set before the last checks, so it has a
// meaning only when a layout is returned.
std::optional<image_layout> read_layout(const byte_source& file, bool& is_dll) {
  const char* what = "headers";
  if (file.size() < 64 || file.u16(0, what) != dos_signature) {
    return std::nullopt;
  }
  const std::uint32_t signature = file.u32(dos_pe_offset_field, what);
  // Added in 64 bits, since a damaged offset near 4 GiB would wrap in 32 and seem to lie inside
  // the file.
  if (std::uint64_t{signature} + 4 + coff_header_size > file.size() || file.u32(signature, what) != pe_signature) {
    return std::nullopt;
  }
  const std::uint64_t coff = std::uint64_t{signature} + 4;
  const std::uint16_t section_count = file.u16(coff + 2, what);
  const std::uint16_t optional_size = file.u16(coff + 16, what);
  is_dll = (file.u16(coff + characteristics_field, what) & dll_flag) != 0;
  const std::uint64_t optional = coff + coff_header_size;
  const std::uint16_t magic = file.u16(optional, what);
  if ((magic != pe32_magic && magic != pe32_plus_magic) || section_count > most_sections) {
    return std::nullopt;
  }
  // PE32 keeps a 32-bit image base at 28 and its directories 16 bytes
  // earlier than PE32+.
  const bool plus = magic == pe32_plus_magic;
  image_layout layout;
  layout.image_base = plus ? file.u64(optional + 24, what) : file.u32(optional + 28, what);
  layout.size_of_headers = file.u32(optional + size_of_headers_field, what);
  const std::uint32_t count_field = plus ? directory_count_field : directory_count_field - 16;
  const std::uint32_t first_directory = count_field + 4;
  const std::uint32_t count = std::min<std::uint32_t>(file.u32(optional + count_field, what), 16);
  // Bounded by the declared size as well as the count. In PE32 the directories begin at 96, so a
  // size of 208 holds 14 of them (96 + 14 * 8 = 208) even if the count says 16.
  for (std::uint32_t index = 0; index < count && first_directory + (index + 1) * 8 <= optional_size; ++index) {
    const std::uint64_t at = optional + first_directory + index * 8;
    layout.directories.push_back({file.u32(at, what), file.u32(at + 4, what)});
  }
  for (std::uint16_t index = 0; index < section_count; ++index) {
    // The section table follows the optional header's declared size, not the last directory read.
    const std::uint64_t at = optional + optional_size + std::uint64_t{index} * section_header_size;
    section_header section;
    section.virtual_size = file.u32(at + 8, what);
    section.virtual_address = file.u32(at + 12, what);
    section.raw_size = file.u32(at + 16, what);
    section.raw_offset = file.u32(at + 20, what);
    layout.sections.push_back(section);
  }
  return layout;
}

// Where the byte at `rva` lies in the file, when it lies in a section's
// raw data or in the headers.
std::optional<std::uint64_t> file_offset(const image_layout& layout, std::uint32_t rva) {
  // The headers are mapped at the start of the image just as they stand in the file, so RVA and
  // offset are equal there.
  if (rva < layout.size_of_headers) {
    return rva;
  }
  for (const section_header& section : layout.sections) {
    // Comparing first keeps the subtraction from wrapping. With a section at 0x1000 whose 0x200
    // raw bytes start at 0x400, RVA 0x1010 gives 0x410; RVA 0x1200 is past the raw data and has no
    // place in the file.
    if (rva >= section.virtual_address && rva - section.virtual_address < section.raw_size) {
      return std::uint64_t{section.raw_offset} + (rva - section.virtual_address);
    }
  }
  return std::nullopt;
}

// Gives nothing for a name that is empty, too long, outside the file or cut off before its zero
// byte; the caller then skips that descriptor and goes on.
std::optional<std::string> name_at(const byte_source& file, const image_layout& layout, std::uint32_t rva) {
  const std::optional<std::uint64_t> offset = file_offset(layout, rva);
  if (!offset || *offset >= file.size()) {
    return std::nullopt;
  }
  std::string name;
  for (std::uint64_t at = *offset; at < file.size() && name.size() <= longest_name; ++at) {
    char unit = 0;
    file.read(at, &unit, 1, "import name");
    if (unit == 0) {
      return name.empty() ? std::nullopt : std::optional<std::string>(name);
    }
    name += unit;
  }
  return std::nullopt;
}

// Compares without regard to ASCII case, so "KERNEL32.dll" and "kernel32.DLL" count as one; the
// spelling met first is kept.
void add_once(std::vector<std::string>& names, const std::string& name) {
  const auto same = [&name](const std::string& other) {
    // Given both ends of both ranges, std::equal also finds names of different length unequal, so
    // a prefix is no match.
    return std::equal(name.begin(), name.end(), other.begin(), other.end(), [](char a, char b) {
      return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == (b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b);
    });
  };
  if (std::none_of(names.begin(), names.end(), same)) {
    names.push_back(name);
  }
}

// The names of a table of descriptors of `size` bytes each, which ends with
// one whose name is zero. `name_of` gives a descriptor's name RVA (zero:
// the end; nothing: no name to read).
template <typename name_rva_of>
std::vector<std::string> table_names(const byte_source& file, const image_layout& layout, size_t directory,
                                     std::uint32_t size, name_rva_of name_of) {
  std::vector<std::string> names;
  // An image may have fewer directories than this index, or leave the entry zero; both mean that
  // it has no such table.
  if (directory >= layout.directories.size() || layout.directories[directory].rva == 0) {
    return names;
  }
  const std::optional<std::uint64_t> table = file_offset(layout, layout.directories[directory].rva);
  if (!table) {
    return names;
  }
  try {
    for (std::uint32_t index = 0; index < most_descriptors; ++index) {
      const std::uint64_t at = *table + std::uint64_t{index} * size;
      const std::optional<std::uint32_t> rva = name_of(at);
      // Zero ends the table, whereas an absent value only skips one descriptor, so the names after
      // it are still found.
      if (rva && *rva == 0) {
        break;
      }
      if (!rva) {
        continue;
      }
      if (const std::optional<std::string> name = name_at(file, layout, *rva)) {
        add_once(names, *name);
      }
    }
  } catch (const packer_error&) {
    // A table cut short by the file's end: the names before it stand.
  }
  return names;
}

}  // namespace

std::optional<image_imports> read_imports(const byte_source& file) {
  image_imports imports;
  std::optional<image_layout> layout;
  try {
    layout = read_layout(file, imports.is_dll);
  } catch (const packer_error&) {
    return std::nullopt;
  }
  if (!layout) {
    return std::nullopt;
  }
  imports.loaded = table_names(file, *layout, import_directory, import_descriptor_size,
                               [&file](std::uint64_t at) -> std::optional<std::uint32_t> {
                                 return file.u32(at + import_name_field, "import table");
                               });
  const std::uint64_t image_base = layout->image_base;
  imports.delayed = table_names(
      file, *layout, delay_import_directory, delay_descriptor_size,
      [&file, image_base](std::uint64_t at) -> std::optional<std::uint32_t> {
        const std::uint32_t attributes = file.u32(at, "delay-load table");
        const std::uint32_t name = file.u32(at + delay_name_field, "delay-load table");
        // Zero has to be returned before the address is converted: it lies below a non-zero image
        // base, so the end of the table would be taken for an unreadable name and the walk would
        // run on.
        if (name == 0 || (attributes & delay_rva_attribute) != 0) {
          return name;
        }
        // With image base 0x400000, address 0x403020 becomes RVA 0x3020. An address below the base
        // would wrap, and a distance over 32 bits cannot be an RVA.
        if (name < image_base || name - image_base > 0xFFFFFFFFu) {
          return std::nullopt;
        }
        return static_cast<std::uint32_t>(name - image_base);
      });
  return imports;
}

}  // namespace pe
