/*
 * Checks each read against the source's size, then leaves the copying to read_inside, which relies
 * on that check. Wider integers are put together from two narrower little-endian reads.
 */
#include "packer/io/byte_source.h"

#include <cstring>

#include "packer/packer_error.h"

void byte_source::read(std::uint64_t offset, void* out, size_t count, const char* what) const {
  // Subtracting, not adding, keeps huge values from wrapping: of 100 bytes, 20 at offset 90 fail
  // because only 10 are left.
  if (offset > size() || count > size() - offset) {
    throw packer_error(std::string("the file ends inside its ") + what);
  }
  // Nothing to read: `out` may then be null, which no copy may be handed.
  if (count > 0) {
    read_inside(offset, out, count);
  }
}

std::uint16_t byte_source::u16(std::uint64_t offset, const char* what) const {
  unsigned char bytes[2];
  read(offset, bytes, sizeof bytes, what);
  return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

std::uint32_t byte_source::u32(std::uint64_t offset, const char* what) const {
  return u16(offset, what) | std::uint32_t{u16(offset + 2, what)} << 16;
}

std::uint64_t byte_source::u64(std::uint64_t offset, const char* what) const {
  return u32(offset, what) | std::uint64_t{u32(offset + 4, what)} << 32;
}

void memory_source::read_inside(std::uint64_t offset, void* out, size_t count) const {
  std::memcpy(out, bytes_.data() + offset, count);
}

void file_source::read_inside(std::uint64_t offset, void* out, size_t count) const {
  auto* bytes = static_cast<unsigned char*>(out);
  while (count > 0) {
    const size_t got = read_some(offset, bytes, count);
    // read() tested against the size at opening, so an early end means the file has shrunk since.
    if (got == 0) {
      throw packer_error("'" + name_ + "' became shorter while it was read");
    }
    bytes += got;
    count -= got;
    offset += got;
  }
}
