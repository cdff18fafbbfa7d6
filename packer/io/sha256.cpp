/*
 * Hashes a whole file piece by piece through sha256_hash and renders digest bytes as hex text.
 */
#include <algorithm>
#include <cstdio>
#include <vector>

#include "packer/io/byte_source.h"
#include "packer/io/sha256.h"

std::string sha256_of_file(const std::filesystem::path& path) {
  const file_source file(path);
  sha256_hash hash;
  std::vector<unsigned char> buffer(1 << 20);
  for (std::uint64_t offset = 0; offset < file.size();) {
    // The last piece is shorter: a file of 1 MiB and 5 bytes is read as 1048576 bytes, then 5.
    const size_t count = static_cast<size_t>(std::min<std::uint64_t>(buffer.size(), file.size() - offset));
    file.read(offset, buffer.data(), count, "output");
    hash.update(buffer.data(), count);
    offset += count;
  }
  const sha256_digest digest = hash.finish();
  return lower_hex(digest.data(), digest.size());
}

std::string lower_hex(const unsigned char* bytes, size_t count) {
  std::string hex;
  for (size_t index = 0; index < count; ++index) {
    // Two digits and the terminating zero that snprintf adds.
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", bytes[index]);
    hex += pair;
  }
  return hex;
}
