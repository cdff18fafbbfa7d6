#include "packer/pe/executable_writer.h"

#include <algorithm>
#include <cstring>

#include "attached/format.h"
#include "packer/packer_error.h"
#include "packer/pe/image_checksum.h"

namespace {

constexpr std::uint32_t initialized_readable_data = 0x40000040;  // CNT_INITIALIZED_DATA | MEM_READ
constexpr char section_name[8] = {'.', 'r', 's', 'r', 'c'};
constexpr std::uint64_t page_size = 4096;

std::uint64_t align_up(std::uint64_t value, std::uint64_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

std::string too_large(std::uint64_t limit) {
  return "the packed program is too large for a Windows executable: its image would exceed " +
         std::to_string(limit) + " bytes";
}

// Checks what appending a section takes and returns the file offset at which
// the new section header goes.
std::uint32_t check_launcher(const pe::headers& image, std::uint64_t file_size) {
  if (image.directory(pe::resource_directory).size != 0 || image.directory(pe::certificate_directory).size != 0) {
    throw packer_error("the linked launcher already has resources or a signature");
  }
  std::uint64_t raw_end = 0;
  std::uint64_t first_raw = file_size;
  for (const pe::section_header& section : image.sections) {
    if (section.raw_size != 0) {
      raw_end = std::max<std::uint64_t>(raw_end, std::uint64_t{section.raw_offset} + section.raw_size);
      first_raw = std::min<std::uint64_t>(first_raw, section.raw_offset);
    }
  }
  if (image.symbol_table_offset != 0 || raw_end != file_size) {
    throw packer_error("the linked launcher has data after its last section");
  }
  const std::uint64_t new_header = image.section_table_offset() + image.sections.size() * pe::section_header_size;
  if (new_header + pe::section_header_size > std::min<std::uint64_t>(image.size_of_headers, first_raw)) {
    throw packer_error("the linked launcher has no room for another section header");
  }
  return static_cast<std::uint32_t>(new_header);
}

}  // namespace

void executable_writer::counting_sink::set_limit(std::uint64_t limit, std::uint64_t image_size_limit) {
  limit_ = limit;
  image_size_limit_ = image_size_limit;
}

void executable_writer::counting_sink::write(const void* data, size_t size) {
  if (size > limit_ - count_) {
    throw packer_error(too_large(image_size_limit_));
  }
  count_ += size;
  out_.write(data, size);
}

executable_writer::executable_writer(output_file& out, const std::vector<unsigned char>& launcher,
                                     const std::vector<resource_item>& resources, std::uint64_t image_size_limit)
    : out_(out), attached_data_(out) {
  image_ = pe::read_headers(memory_source(launcher));
  new_section_header_ = check_launcher(image_, launcher.size());
  if (image_.directories.size() <= pe::resource_directory) {
    throw packer_error("the linked launcher has no resource directory entry");
  }
  header_bytes_.assign(launcher.begin(), launcher.begin() + image_.size_of_headers);

  std::uint64_t image_end = 0;
  for (const pe::section_header& section : image_.sections) {
    const std::uint64_t mapped = std::max(section.virtual_size, section.raw_size);
    image_end = std::max(image_end, align_up(section.virtual_address + mapped, image_.section_alignment));
  }
  section_rva_ = static_cast<std::uint32_t>(image_end);
  // On a page boundary in the file, the section can be mapped from the file
  // as it is; elsewhere Wine copies the whole of it into private memory when
  // the image is loaded. A multiple of the page is one of the file alignment
  // too, so the image stays valid.
  section_offset_ = static_cast<std::uint32_t>(
      align_up(launcher.size(), std::max<std::uint64_t>(image_.file_alignment, page_size)));
  head_ = make_resource_section_head(resources, attached_format::resource_type, attached_format::resource_id,
                                     section_rva_);
  // SizeOfImage, the section's end rounded up to the section alignment, may
  // not pass the limit, which is itself so aligned.
  const std::uint64_t head_end = image_end + head_.bytes.size();
  if (head_end > image_size_limit) {
    throw packer_error(too_large(image_size_limit));
  }
  attached_data_.set_limit(image_size_limit - head_end, image_size_limit);

  out_.write(launcher.data(), launcher.size());
  const std::vector<unsigned char> padding(section_offset_ - launcher.size(), 0);
  out_.write(padding.data(), padding.size());
  out_.write(head_.bytes.data(), head_.bytes.size());
}

void executable_writer::finish() {
  const std::uint64_t attached_size = attached_data_.count();
  const std::uint64_t virtual_size = head_.bytes.size() + attached_size;
  const std::uint64_t raw_size = align_up(virtual_size, image_.file_alignment);
  const std::vector<unsigned char> padding(raw_size - virtual_size, 0);
  out_.write(padding.data(), padding.size());

  std::vector<unsigned char> size_field;
  put_u32(size_field, static_cast<std::uint32_t>(attached_size));
  out_.write_at(section_offset_ + head_.streamed_size_field, size_field.data(), size_field.size());

  std::vector<unsigned char> section(section_name, section_name + sizeof section_name);
  put_u32(section, static_cast<std::uint32_t>(virtual_size));
  put_u32(section, section_rva_);
  put_u32(section, static_cast<std::uint32_t>(raw_size));
  put_u32(section, section_offset_);
  put_u32(section, 0);  // relocations
  put_u32(section, 0);  // line numbers
  put_u16(section, 0);
  put_u16(section, 0);
  put_u32(section, initialized_readable_data);
  std::copy(section.begin(), section.end(), header_bytes_.begin() + new_section_header_);

  const std::uint32_t optional = image_.optional_offset;
  set_u16(header_bytes_, image_.coff_offset + 2, static_cast<std::uint16_t>(image_.sections.size() + 1));
  set_u32(header_bytes_, optional + pe::size_of_image_field,
          static_cast<std::uint32_t>(align_up(section_rva_ + virtual_size, image_.section_alignment)));
  set_u32(header_bytes_, optional + pe::size_of_initialized_data_field,
          image_.size_of_initialized_data + static_cast<std::uint32_t>(raw_size));
  set_u32(header_bytes_, optional + pe::checksum_field, 0);
  const std::uint32_t resources = optional + pe::directories_field + pe::resource_directory * 8;
  set_u32(header_bytes_, resources, section_rva_);
  set_u32(header_bytes_, resources + 4, static_cast<std::uint32_t>(virtual_size));
  out_.write_at(0, header_bytes_.data(), header_bytes_.size());
  write_checksum(optional + pe::checksum_field);
}

// Computed over the file as written, read back: Windows checks it only for
// drivers and boot files, but a well-formed image carries it, and it
// depends on the bytes alone, so the output stays reproducible. Signing
// tools compute it anew over what they write.
void executable_writer::write_checksum(std::uint32_t field_offset) {
  constexpr size_t piece_size = 1 << 20;
  image_checksum checksum(field_offset);
  std::vector<unsigned char> piece(piece_size);
  for (std::uint64_t offset = 0; offset < out_.size();) {
    const size_t count = static_cast<size_t>(std::min<std::uint64_t>(piece_size, out_.size() - offset));
    out_.read_at(offset, piece.data(), count);
    checksum.add(piece.data(), count);
    offset += count;
  }
  std::vector<unsigned char> field;
  put_u32(field, checksum.finish());
  out_.write_at(field_offset, field.data(), field.size());
}
