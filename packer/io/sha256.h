#pragma once
#include <array>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

#include "packer/io/byte_sink.h"

inline constexpr size_t sha256_size = 32;
using sha256_digest = std::array<unsigned char, sha256_size>;

// A SHA-256 taken over bytes as they come: the host's own implementation
// (OpenSSL's libcrypto on Linux, CNG on Windows).
class sha256_hash {
 public:
  sha256_hash();
  ~sha256_hash();
  sha256_hash(const sha256_hash&) = delete;
  sha256_hash& operator=(const sha256_hash&) = delete;

  void update(const void* data, size_t size);
  // Once, after the last update.
  sha256_digest finish();

 private:
  struct native_hash;
  std::unique_ptr<native_hash> hash_;
};

// Hands every byte on to `out` and takes it into a SHA-256 on the way.
class hashing_sink : public byte_sink {
 public:
  explicit hashing_sink(byte_sink& out) : out_(out) {}
  void write(const void* data, size_t size) override {
    hash_.update(data, size);
    out_.write(data, size);
  }
  sha256_digest finish() { return hash_.finish(); }

 private:
  byte_sink& out_;
  sha256_hash hash_;
};

// The SHA-256 of the file at `path`, in lower-case hex; a packer_error when
// it cannot be read.
std::string sha256_of_file(const std::filesystem::path& path);

// Bytes as lower-case hex digits, two for each.
std::string lower_hex(const unsigned char* bytes, size_t count);
