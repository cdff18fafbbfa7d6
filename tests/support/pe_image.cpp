/*
 * Works on a PE image held whole in a string, with fields addressed by file offset through
 * little-endian helpers. Lookup goes from the headers to the resource directory's RVA, through the
 * section table to a file offset, then down the type, id and language tables to a data entry.
 * with_resources goes the other way: it lays the tree out, fills it, appends it as a section and
 * then patches the headers of its copy. image_with_imports makes a small image from nothing with
 * the same setters. A read past the end throws std::runtime_error, a write past it
 * std::out_of_range.
 */
#include "tests/support/pe_image.h"

#include <algorithm>
#include <map>
#include <stdexcept>

namespace pe_image {

namespace {

// PE32+ layout: the NT headers at e_lfanew (0x3C); the COFF header 4 bytes
// in (section count at +2, optional header size at +16); the optional
// header 24 bytes in (section alignment +32, subsystem +68, file alignment +36, size of
// image +56, size of headers +60, data directories +112, 8 bytes each, the
// resource directory third); the section table after the optional header,
// 40 bytes a section (virtual size +8, RVA +12, raw size +16, raw offset
// +20, characteristics +36).
constexpr std::size_t section_header_size = 40;
constexpr std::size_t resource_directory_field = 112 + 2 * 8;
constexpr std::size_t subsystem_field = 68;
// Set in an entry's offset field when it leads to another table, clear when it leads to a data
// entry. The other 31 bits count from the root table, not from the table holding the entry.
constexpr std::uint32_t subdirectory = 0x80000000u;
constexpr std::uint32_t initialized_readable = 0x40000040u;

std::uint32_t u16(const std::string& image, std::size_t at) {
  if (at + 2 > image.size()) {
    throw std::runtime_error("the image is cut short");
  }
  // The casts to unsigned char stop a byte such as 0xFF from being sign-extended over the higher
  // bits.
  return static_cast<unsigned char>(image[at]) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(image[at + 1])) << 8;
}

std::uint32_t u32(const std::string& image, std::size_t at) {
  return u16(image, at) | u16(image, at + 2) << 16;
}

// Bits above the low 16 are dropped. The string is never grown here, so callers size it first.
void set_u16(std::string& image, std::size_t at, std::uint32_t value) {
  image.at(at) = static_cast<char>(value & 0xFF);
  image.at(at + 1) = static_cast<char>((value >> 8) & 0xFF);
}

void set_u32(std::string& image, std::size_t at, std::uint32_t value) {
  set_u16(image, at, value & 0xFFFF);
  set_u16(image, at + 2, value >> 16);
}

// Rounds up to a multiple: 0x1234 by 0x200 gives 0x1400, and an exact multiple stays as it is. The
// alignment must not be zero.
std::uint32_t align(std::uint32_t value, std::uint32_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

struct headers {
  std::size_t nt;
  unsigned sections;
  std::size_t optional_header;
  std::size_t table;
};

headers read_headers(const std::string& image) {
  const std::size_t nt = u32(image, 0x3C);
  // The signature is "PE" and two zero bytes. PE32 (0x10B) is turned away because its data
  // directories start at 96 instead of 112, so the offsets used here would miss.
  if (u32(image, nt) != 0x00004550 || u16(image, nt + 24) != 0x20B) {
    throw std::runtime_error("not a PE32+ image");
  }
  // The section table is found through the stored optional header size: NT headers at 0x40 with
  // 240 bytes of optional header put it at 0x148.
  return {nt, u16(image, nt + 6), nt + 24, nt + 24 + u16(image, nt + 20)};
}

// The file offset of `rva`, through the section table.
std::size_t file_offset(const std::string& image, const headers& found, std::uint32_t rva) {
  for (unsigned index = 0; index < found.sections; ++index) {
    const std::size_t at = found.table + index * section_header_size;
    const std::uint32_t start = u32(image, at + 12);
    // Measured against the raw size, since an address in a section's zero-filled remainder has no
    // byte in the file. The first comparison keeps the subtraction from wrapping. With a section
    // at RVA 0x1000 and raw offset 0x200, RVA 0x1010 gives 0x210.
    if (rva >= start && rva - start < u32(image, at + 16)) {
      return u32(image, at + 20) + (rva - start);
    }
  }
  throw std::runtime_error("an address outside the sections");
}

// The offset field of the entry of the table at `table` (a file offset)
// with the numeric id `id`, or of its first entry when `id` is empty.
std::optional<std::uint32_t> entry(const std::string& image, std::size_t table, std::optional<std::uint16_t> id) {
  // Entries with string names come before the numbered ones and are counted apart, so both counts
  // are needed. A string name's field has its high bit set and so cannot equal a 16-bit id.
  const unsigned count = u16(image, table + 12) + u16(image, table + 14);
  for (unsigned index = 0; index < count; ++index) {
    const std::size_t at = table + 16 + index * 8;
    if (!id || u32(image, at) == *id) {
      return u32(image, at + 4);
    }
  }
  return std::nullopt;
}

// A table of numbered entries: 16 bytes of head, then 8 bytes an entry.
void put_table(std::string& tree, std::size_t at, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& entries) {
  // The count of string names at +12 and the rest of the head keep the zeros the tree was filled
  // with. Entries must come sorted by id, as the format requires.
  set_u16(tree, at + 14, static_cast<std::uint32_t>(entries.size()));
  for (std::size_t index = 0; index < entries.size(); ++index) {
    set_u32(tree, at + 16 + index * 8, entries[index].first);
    set_u32(tree, at + 16 + index * 8 + 4, entries[index].second);
  }
}

std::size_t table_size(std::size_t entries) {
  return 16 + entries * 8;
}

}  // namespace

std::optional<std::size_t> resource_data_entry(const std::string& image, std::uint16_t type, std::uint16_t id) {
  const headers found = read_headers(image);
  const std::uint32_t root_rva = u32(image, found.optional_header + resource_directory_field);
  // Checked before the address is translated, so that an image without resources gives an empty
  // result instead of an exception.
  if (root_rva == 0) {
    return std::nullopt;
  }
  const std::size_t root = file_offset(image, found, root_rva);
  std::optional<std::uint32_t> field = entry(image, root, type);
  // Each level is entered only if the one before it gave a subtable. A missing type or id leaves
  // the field empty through the remaining steps, and a data entry met early is accepted as the
  // result.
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

std::optional<std::string> resource_bytes(const std::string& image, std::uint16_t type, std::uint16_t id) {
  const std::optional<std::size_t> data_entry = resource_data_entry(image, type, id);
  if (!data_entry) {
    return std::nullopt;
  }
  // A data entry holds an RVA, unlike the tables' offsets from the root, so it goes through the
  // section table again.
  const std::size_t at = file_offset(image, read_headers(image), u32(image, *data_entry));
  const std::uint32_t size = u32(image, *data_entry + 4);
  // Without this check substr would quietly return fewer bytes than the data entry states.
  if (at + size > image.size()) {
    throw std::runtime_error("the resource runs past the file");
  }
  return image.substr(at, size);
}

std::string with_subsystem(std::string image, std::uint16_t subsystem) {
  set_u16(image, read_headers(image).optional_header + subsystem_field, subsystem);
  return image;
}

std::string with_resources(const std::string& image, std::vector<resource> resources) {
  const headers found = read_headers(image);
  if (u32(image, found.optional_header + resource_directory_field) != 0) {
    throw std::runtime_error("the image has resources already");
  }
  const std::uint32_t section_alignment = u32(image, found.optional_header + 32);
  const std::uint32_t file_alignment = u32(image, found.optional_header + 36);
  const std::size_t new_header = found.table + found.sections * section_header_size;
  const std::uint32_t headers_size = u32(image, found.optional_header + 60);
  // The new header goes into the unused space behind the section table, so that no existing byte
  // has to move; 40 bytes must be free there.
  if (new_header + section_header_size > headers_size) {
    throw std::runtime_error("no room for another section header");
  }
  std::uint32_t end_rva = 0;
  for (unsigned index = 0; index < found.sections; ++index) {
    const std::size_t at = found.table + index * section_header_size;
    // Takes the larger of virtual and raw size. A section at 0x1000 with sizes 0x1234 and 0x1400
    // ends at 0x2400, so with an alignment of 0x1000 the new one starts at 0x3000.
    end_rva = std::max(end_rva, u32(image, at + 12) + std::max(u32(image, at + 8), u32(image, at + 16)));
  }
  const std::uint32_t section_rva = align(end_rva, section_alignment);

  // The tree: the root table, one table per type, one per name (its one
  // language), then the data entries, then the data, each aligned to 8.
  std::sort(resources.begin(), resources.end(),
            [](const resource& left, const resource& right) { return std::pair(left.type, left.id) < std::pair(right.type, right.id); });
  // The map walks types in ascending order and each list keeps the sorted order, so the walk below
  // meets the resources in the same sequence as the vector. The pointers hold because the vector
  // is not changed again.
  std::map<std::uint16_t, std::vector<const resource*>> by_type;
  for (const resource& each : resources) {
    by_type[each.type].push_back(&each);
  }
  // Sizes are added up before anything is written, because tables point forward. Two resources of
  // one type take 24 for the root, 32 for the type table and 2 * 24 for the language tables: data
  // entries start at 104, data at 136.
  std::size_t size = table_size(by_type.size());
  for (const auto& [type, named] : by_type) {
    size += table_size(named.size()) + named.size() * table_size(1);
  }
  const std::size_t data_entries = size;
  size += resources.size() * 16;
  std::vector<std::size_t> data_at;
  for (const resource& each : resources) {
    size = align(static_cast<std::uint32_t>(size), 8);
    data_at.push_back(size);
    size += each.bytes.size();
  }
  std::string tree(size, '\0');
  std::vector<std::pair<std::uint32_t, std::uint32_t>> root_entries;
  // Hands out table offsets as the walk goes, each type table followed directly by its own
  // language tables. In the example above these are 24, then 56 and 80, ending at 104 where the
  // data entries begin.
  std::size_t next_table = table_size(by_type.size());
  std::size_t index = 0;
  for (const auto& [type, named] : by_type) {
    const std::size_t type_table = next_table;
    root_entries.push_back({type, static_cast<std::uint32_t>(type_table) | subdirectory});
    next_table += table_size(named.size());
    std::vector<std::pair<std::uint32_t, std::uint32_t>> name_entries;
    for (const resource* each : named) {
      const std::size_t language_table = next_table;
      next_table += table_size(1);
      name_entries.push_back({each->id, static_cast<std::uint32_t>(language_table) | subdirectory});
      // `index` runs on across types, which keeps it in step with data_at.
      const std::size_t data_entry = data_entries + index * 16;
      put_table(tree, language_table, {{each->language, static_cast<std::uint32_t>(data_entry)}});
      // The loader reads this as an RVA, so the section's address is added, while table offsets
      // stay relative to the tree.
      set_u32(tree, data_entry, section_rva + static_cast<std::uint32_t>(data_at[index]));
      set_u32(tree, data_entry + 4, static_cast<std::uint32_t>(each->bytes.size()));
      tree.replace(data_at[index], each->bytes.size(), each->bytes);
      ++index;
    }
    // Written after the loop, once the offsets of its language tables are known.
    put_table(tree, type_table, name_entries);
  }
  put_table(tree, 0, root_entries);

  std::string result = image;
  const std::uint32_t raw_offset = align(static_cast<std::uint32_t>(result.size()), file_alignment);
  const std::uint32_t raw_size = align(static_cast<std::uint32_t>(tree.size()), file_alignment);
  result.resize(raw_offset, '\0');
  result += tree;
  result.resize(raw_offset + raw_size, '\0');
  // The explicit length keeps the zero bytes, at which a plain C string would end; the name field
  // is 8 bytes wide.
  result.replace(new_header, 8, std::string(".rsrc\0\0\0", 8));
  // The virtual size is the tree's own length, the raw size below the padded one.
  set_u32(result, new_header + 8, static_cast<std::uint32_t>(tree.size()));
  set_u32(result, new_header + 12, section_rva);
  set_u32(result, new_header + 16, raw_size);
  set_u32(result, new_header + 20, raw_offset);
  set_u32(result, new_header + 36, initialized_readable);
  // Offsets read from the original image still hold, as the copy grew only at its end.
  set_u16(result, found.nt + 6, found.sections + 1);
  set_u32(result, found.optional_header + 56, align(section_rva + static_cast<std::uint32_t>(tree.size()), section_alignment));
  set_u32(result, found.optional_header + resource_directory_field, section_rva);
  set_u32(result, found.optional_header + resource_directory_field + 4, static_cast<std::uint32_t>(tree.size()));
  return result;
}

// The headers take the first 0x200 bytes of the file, the one section the
// rest, at RVA 0x1000: the import descriptors (20 bytes each, a zeroed one
// last), the delay-load descriptors (32 bytes each, likewise), the names.
std::string image_with_imports(const import_layout& layout) {
  constexpr std::uint32_t header_size = 0x200;
  constexpr std::uint32_t section_rva = 0x1000;
  constexpr std::uint64_t image_base = 0x140000000ull;
  constexpr std::uint32_t image_base_32 = 0x400000u;
  // Both sizes include 16 data directories of 8 bytes: 112 + 128 and 96 + 128.
  const std::uint32_t optional_size = layout.pe32_plus ? 240 : 224;
  const std::size_t directories = layout.pe32_plus ? 112 : 96;

  std::string section;
  const std::uint32_t imports_at = 0;
  // The extra descriptor is the zeroed one that ends the table. Two loaded DLLs and one delayed
  // put the delay-load table at 60 and the names at 60 + 64 = 124.
  const std::uint32_t delayed_at = static_cast<std::uint32_t>((layout.loaded.size() + 1) * 20);
  const std::uint32_t names_at = delayed_at + static_cast<std::uint32_t>((layout.delayed.size() + 1) * 32);
  section.assign(names_at, '\0');
  // Takes the name's RVA before appending it; in the example above the first is 0x107C. Growing
  // the section here does not disturb the descriptors, which are written by offset.
  const auto add_name = [&section](const std::string& name) {
    const std::uint32_t rva = section_rva + static_cast<std::uint32_t>(section.size());
    section += name;
    section += '\0';
    return rva;
  };
  for (std::size_t index = 0; index < layout.loaded.size(); ++index) {
    set_u32(section, imports_at + index * 20 + 12, add_name(layout.loaded[index]));
  }
  for (std::size_t index = 0; index < layout.delayed.size(); ++index) {
    const std::uint32_t rva = add_name(layout.delayed[index]);
    const std::size_t at = delayed_at + index * 32;
    // The first field tells how the rest is to be read: 1 for RVAs, 0 for addresses. In PE32 the
    // address is base plus RVA, such as 0x40107C; the PE32+ base does not fit in 4 bytes, so there
    // the RVA goes in unchanged.
    if (layout.delayed_by_address) {
      set_u32(section, at, 0);
      set_u32(section, at + 4, (layout.pe32_plus ? 0 : image_base_32) + rva);
    } else {
      set_u32(section, at, 1);
      set_u32(section, at + 4, rva);
    }
  }
  section.resize(align(static_cast<std::uint32_t>(section.size()), 0x200), '\0');

  std::string image(header_size, '\0');
  image[0] = 'M';
  image[1] = 'Z';
  // The NT headers follow the 64-byte DOS header directly, which puts the COFF header at 0x44 and
  // the optional header at 0x58.
  set_u32(image, 0x3C, 0x40);
  set_u32(image, 0x40, 0x00004550);
  const std::size_t coff = 0x44;
  set_u16(image, coff, layout.pe32_plus ? 0x8664 : 0x014C);
  set_u16(image, coff + 2, 1);
  set_u16(image, coff + 16, optional_size);
  set_u16(image, coff + 18, 0x0002 | (layout.pe32_plus ? 0x0020 : 0x0100) | (layout.dll ? 0x2000 : 0));
  const std::size_t optional = coff + 20;
  set_u16(image, optional, layout.pe32_plus ? 0x20B : 0x10B);
  // The image base is 8 bytes at +24 in PE32+ but 4 bytes at +28 in PE32.
  if (layout.pe32_plus) {
    set_u32(image, optional + 24, static_cast<std::uint32_t>(image_base));
    set_u32(image, optional + 28, static_cast<std::uint32_t>(image_base >> 32));
  } else {
    set_u32(image, optional + 28, image_base_32);
  }
  set_u32(image, optional + 32, 0x1000);
  set_u32(image, optional + 36, 0x200);
  set_u32(image, optional + 56, section_rva + align(static_cast<std::uint32_t>(section.size()), 0x1000));
  set_u32(image, optional + 60, header_size);
  set_u16(image, optional + 68, 3);
  // The number of directories sits just before them, at 108 or 92 depending on the format.
  set_u32(image, optional + directories - 4, 16);
  set_u32(image, optional + directories + 1 * 8, section_rva + imports_at);
  set_u32(image, optional + directories + 1 * 8 + 4, delayed_at);
  // Directory 13 stays zero when nothing is delay-loaded, whereas the import directory is always
  // filled in, if only with its end marker.
  if (!layout.delayed.empty()) {
    set_u32(image, optional + directories + 13 * 8, section_rva + delayed_at);
    set_u32(image, optional + directories + 13 * 8 + 4, names_at - delayed_at);
  }
  const std::size_t table = optional + optional_size;
  // Replaces six bytes with six, so the length stays the same and the last two bytes of the name
  // remain zero.
  image.replace(table, 6, ".idata");
  set_u32(image, table + 8, static_cast<std::uint32_t>(section.size()));
  set_u32(image, table + 12, section_rva);
  set_u32(image, table + 16, static_cast<std::uint32_t>(section.size()));
  set_u32(image, table + 20, header_size);
  set_u32(image, table + 36, initialized_readable);
  // The headers are exactly 0x200 bytes long, so the section lands at the raw offset its header
  // gives.
  return image + section;
}

}  // namespace pe_image
