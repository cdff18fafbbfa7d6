#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "packer/io/byte_source.h"

// The parts of a 64-bit Windows executable (PE32+) that the packer reads
// and changes. Offsets are from the start of the file unless said otherwise.
namespace pe {

inline constexpr std::uint16_t dos_signature = 0x5A4D;     // "MZ"
inline constexpr std::uint32_t dos_pe_offset_field = 0x3C;
inline constexpr std::uint32_t pe_signature = 0x00004550;  // "PE\0\0"
// Fields of the COFF header, from its start, after the PE signature.
inline constexpr std::uint32_t machine_field = 0;
inline constexpr std::uint32_t characteristics_field = 18;
inline constexpr std::uint16_t machine_i386 = 0x014C;
inline constexpr std::uint16_t machine_amd64 = 0x8664;
inline constexpr std::uint16_t machine_arm64 = 0xAA64;
inline constexpr std::uint16_t executable_image_flag = 0x0002;
inline constexpr std::uint16_t dll_flag = 0x2000;
inline constexpr std::uint16_t pe32_plus_magic = 0x20B;
inline constexpr std::uint32_t coff_header_size = 20;
inline constexpr std::uint32_t section_header_size = 40;
inline constexpr size_t resource_directory = 2;
inline constexpr size_t certificate_directory = 4;

// Fields of the optional header, from its start.
inline constexpr std::uint32_t size_of_initialized_data_field = 8;
inline constexpr std::uint32_t section_alignment_field = 32;
inline constexpr std::uint32_t file_alignment_field = 36;
inline constexpr std::uint32_t size_of_image_field = 56;
inline constexpr std::uint32_t size_of_headers_field = 60;
inline constexpr std::uint32_t checksum_field = 64;
inline constexpr std::uint32_t subsystem_field = 68;
inline constexpr std::uint16_t subsystem_gui = 2;
inline constexpr std::uint16_t subsystem_console = 3;
inline constexpr std::uint32_t directory_count_field = 108;
inline constexpr std::uint32_t directories_field = 112;

struct data_directory {
  std::uint32_t rva = 0;
  std::uint32_t size = 0;
};

struct section_header {
  std::string name;
  std::uint32_t virtual_size = 0;
  std::uint32_t virtual_address = 0;
  std::uint32_t raw_size = 0;
  std::uint32_t raw_offset = 0;
};

struct headers {
  std::uint32_t coff_offset = 0;  // of the COFF header, after "PE\0\0"
  std::uint32_t symbol_table_offset = 0;
  std::uint32_t optional_offset = 0;
  std::uint16_t optional_size = 0;
  std::uint32_t section_alignment = 0;
  std::uint32_t file_alignment = 0;
  std::uint32_t size_of_headers = 0;
  std::uint32_t size_of_initialized_data = 0;
  std::vector<data_directory> directories;
  std::vector<section_header> sections;

  std::uint32_t section_table_offset() const { return optional_offset + optional_size; }
  data_directory directory(size_t index) const {
    return index < directories.size() ? directories[index] : data_directory{};
  }
};

// Reads and checks the headers; a file that is not a well-formed PE32+
// executable throws a packer_error that says what is wrong.
headers read_headers(const byte_source& file);

// The file offset of `size` bytes at `rva`, which must lie inside the raw
// data of one section.
std::uint64_t rva_to_offset(const headers& image, std::uint32_t rva, std::uint32_t size, const char* what);

// Gives the image `image` (a whole PE32+ file in memory) the subsystem
// `subsystem` (subsystem_gui, subsystem_console): the same program, which
// the system then gives a console, or its caller's.
void set_subsystem(std::vector<unsigned char>& image, std::uint16_t subsystem);

}  // namespace pe
