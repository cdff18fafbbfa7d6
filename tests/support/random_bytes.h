#pragma once
#include <cstddef>
#include <random>
#include <string>

// Bytes for fixtures, the same for the same seed on every host and
// toolchain (mt19937's sequence is fixed by the standard). Values run from 0
// to `alphabet` - 1: a small alphabet makes them compressible, but not
// trivially so.
inline std::string random_bytes(size_t size, unsigned seed, unsigned alphabet = 256) {
  std::mt19937 random(seed);
  std::string content(size, '\0');
  for (char& byte : content) {
    byte = static_cast<char>(random() % alphabet);
  }
  return content;
}
