// libFuzzer target for what the packer reads from files it did not make:
// the PE headers and resource tree, the version block, the manifest, the
// import tables and the attached data with its entry stream. The first byte
// picks the way in:
//   even  the rest is a whole executable, read as `list` and `info` read it,
//         and its import tables as `pack` reads those of a packed file;
//   odd   the rest is an entry stream, stored in a zstd frame of raw blocks
//         and read as attached data, so that the parser meets every input;
//         the frame states the packer's window of 2^27 bytes when bit 1 is
//         set, else one of 2^20 bytes (a decoder allocates its window
//         whole, which would slow most runs down for nothing).
// A packer_error is the expected answer to a bad input; anything else (a
// crash, a sanitizer report, another exception, a huge allocation) is a find.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "attached/format.h"
#include "packer/io/byte_sink.h"
#include "packer/io/byte_source.h"
#include "packer/archive/attached_entries.h"
#include "packer/resources/manifest.h"
#include "packer/resources/resource_ids.h"
#include "packer/resources/version_block.h"
#include "packer/packer_error.h"
#include "packer/pe/imports.h"
#include "packer/pe/pe_headers.h"
#include "packer/pe/resource_lookup.h"

namespace {

constexpr size_t largest_raw_block = 128 * 1024;

void read_small_resource(const byte_source& file, const pe::headers& image, std::uint16_t type) {
  const auto where = pe::find_resource(file, image, type, resource_ids::only_id);
  if (!where || where->size > (1u << 20)) {
    return;
  }
  std::vector<unsigned char> bytes(where->size);
  file.read(where->offset, bytes.data(), bytes.size(), "resource");
  if (type == resource_ids::version_type) {
    read_version_block(bytes);
  } else {
    read_manifest_settings(bytes);
  }
}

void read_executable(const unsigned char* data, size_t size) {
  const memory_source file({data, size});
  pe::read_imports(file);  // never throws: a damaged table gives what stands before the damage
  const pe::headers image = pe::read_headers(file);
  read_small_resource(file, image, resource_ids::version_type);
  read_small_resource(file, image, resource_ids::manifest_type);
  if (const auto attached = pe::find_resource(file, image, attached_format::resource_type,
                                              attached_format::resource_id, pe::languages::exactly_one)) {
    entry_visitor visitor;  // its methods do nothing: decoding is what is tried
    read_attached_entries(file, *attached, visitor);
  }
}

void read_entry_stream(const unsigned char* data, size_t size, bool packers_window) {
  constexpr unsigned char small_window_descriptor = 0x50;
  std::vector<unsigned char> attached(attached_format::header, attached_format::header + attached_format::header_size);
  put_u32(attached, attached_format::frame_magic);
  attached.push_back(attached_format::frame_header_descriptor);
  attached.push_back(packers_window ? attached_format::window_descriptor : small_window_descriptor);
  size_t done = 0;
  do {
    const size_t block = std::min(size - done, largest_raw_block);
    const bool last = done + block == size;
    const std::uint32_t header = static_cast<std::uint32_t>(block << 3) | (last ? 1u : 0u);
    attached.push_back(static_cast<unsigned char>(header));
    attached.push_back(static_cast<unsigned char>(header >> 8));
    attached.push_back(static_cast<unsigned char>(header >> 16));
    attached.insert(attached.end(), data + done, data + done + block);
    done += block;
  } while (done < size);
  attached.insert(attached.end(), attached_format::zero_fill_size, 0);
  put_u64(attached, attached.size());
  const memory_source file(attached);
  entry_visitor visitor;
  read_attached_entries(file, {0, static_cast<std::uint32_t>(attached.size())}, visitor);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  try {
    if (data[0] % 2 == 0) {
      read_executable(data + 1, size - 1);
    } else {
      read_entry_stream(data + 1, size - 1, (data[0] & 2) != 0);
    }
  } catch (const packer_error&) {
  }
  return 0;
}
