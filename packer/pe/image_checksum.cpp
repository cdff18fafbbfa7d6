/*
 * Sums a file piece by piece; length_ carries the position across calls, so the checksum field is
 * recognised in whichever piece holds it.
 */
#include "packer/pe/image_checksum.h"

void image_checksum::add(const unsigned char* data, size_t size) {
  for (size_t index = 0; index < size; index += 2) {
    const std::uint64_t offset = length_ + index;
    std::uint32_t word = data[index] | (index + 1 < size ? data[index + 1] << 8 : 0);
    if (offset >= field_ && offset < field_ + 4) {
      word = 0;
    }
    sum_ += word;
    // 0xFFFF + 2 = 0x10001 folds to 2; sum_ stays within 16 bits between words and cannot
    // overflow.
    sum_ = (sum_ & 0xFFFF) + (sum_ >> 16);
  }
  length_ += size;
}

std::uint32_t image_checksum::finish() const {
  const std::uint32_t folded = (sum_ & 0xFFFF) + (sum_ >> 16);
  return static_cast<std::uint32_t>((folded & 0xFFFF) + length_);
}
