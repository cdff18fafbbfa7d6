#include <cstdio>

#include "packer/io/sha256.h"

std::string lower_hex(const unsigned char* bytes, size_t count) {
  std::string hex;
  for (size_t index = 0; index < count; ++index) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", bytes[index]);
    hex += pair;
  }
  return hex;
}
