#pragma once
#include <cstdint>
#include <vector>

#include "packer/io/byte_sink.h"
#include "packer/io/output_file.h"
#include "packer/pe/pe_headers.h"
#include "packer/pe/resource_section.h"

// Writes the finished executable: the linked launcher unchanged, then one new
// last section ".rsrc" with the given resources and, as the last of them,
// RT_RCDATA 27, whose bytes are streamed in through attached_data(). The
// headers are brought up to date by finish(). The launcher must have no
// resources, no signature and nothing after its last section.
class executable_writer {
 public:
  // The image may not grow past `image_size_limit` bytes.
  executable_writer(output_file& out, const std::vector<unsigned char>& launcher,
                    const std::vector<resource_item>& resources, std::uint64_t image_size_limit);
  byte_sink& attached_data() { return attached_data_; }
  // Brings the headers up to date and writes the image checksum; nothing may
  // be written after it.
  void finish();

 private:
  void write_checksum(std::uint32_t field_offset);

  class counting_sink : public byte_sink {
   public:
    explicit counting_sink(output_file& out) : out_(out) {}
    void write(const void* data, size_t size) override;
    void set_limit(std::uint64_t limit, std::uint64_t image_size_limit);
    std::uint64_t count() const { return count_; }

   private:
    output_file& out_;
    std::uint64_t limit_ = 0;
    std::uint64_t image_size_limit_ = 0;
    std::uint64_t count_ = 0;
  };

  output_file& out_;
  std::vector<unsigned char> header_bytes_;
  pe::headers image_;
  std::uint32_t new_section_header_ = 0;
  std::uint32_t section_rva_ = 0;
  std::uint32_t section_offset_ = 0;
  resource_section_head head_;
  counting_sink attached_data_;
};

// Windows maps an image of at most 4 GiB less a page: SizeOfImage is 32 bits.
inline constexpr std::uint64_t largest_image_size = 0xFFFFF000;
