#pragma once
#include <cstddef>
#include <cstdint>

// The image checksum of the optional header, as imagehlp's
// CheckSumMappedFile (and MapFileAndCheckSum) computes it: the file's 16-bit
// little-endian words summed, each carry folded back into the low 16 bits,
// the checksum field itself counted as zero and a last odd byte as a word
// of its own; then the file's length added. Fed the file in pieces, in
// order; every piece but the last must have an even length.
class image_checksum {
 public:
  explicit image_checksum(std::uint64_t checksum_field_offset) : field_(checksum_field_offset) {}
  void add(const unsigned char* data, size_t size);
  std::uint32_t finish() const;

 private:
  std::uint64_t field_;
  std::uint64_t length_ = 0;
  std::uint32_t sum_ = 0;
};
