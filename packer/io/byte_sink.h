/*
 * Gives writers a sink for bytes, and helpers for little-endian numbers in a byte vector. The put
 * functions append, so the order of the calls is the order of the output, while the set functions
 * overwrite bytes already there. The wider helpers are built from the 16-bit ones, low half first.
 */
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Where the packer's writers put their bytes, in order.
class byte_sink {
 public:
  virtual ~byte_sink() = default;
  virtual void write(const void* data, size_t size) = 0;
};

// Collects the bytes in memory; for small outputs and for tests.
class memory_sink : public byte_sink {
 public:
  void write(const void* data, size_t size) override {
    const auto* bytes = static_cast<const unsigned char*>(data);
    bytes_.insert(bytes_.end(), bytes, bytes + size);
  }
  const std::vector<unsigned char>& bytes() const { return bytes_; }

 private:
  std::vector<unsigned char> bytes_;
};

// Little-endian values into a byte vector.
inline void put_u16(std::vector<unsigned char>& out, std::uint16_t value) {
  // 0x1234 goes out as 34 12, whatever the host's byte order.
  out.push_back(static_cast<unsigned char>(value));
  out.push_back(static_cast<unsigned char>(value >> 8));
}

inline void put_u32(std::vector<unsigned char>& out, std::uint32_t value) {
  put_u16(out, static_cast<std::uint16_t>(value));
  put_u16(out, static_cast<std::uint16_t>(value >> 16));
}

inline void put_u64(std::vector<unsigned char>& out, std::uint64_t value) {
  put_u32(out, static_cast<std::uint32_t>(value));
  put_u32(out, static_cast<std::uint32_t>(value >> 32));
}

inline void set_u16(std::vector<unsigned char>& out, size_t offset, std::uint16_t value) {
  // at() throws std::out_of_range rather than grow the vector, so the place must have been put
  // there before.
  out.at(offset) = static_cast<unsigned char>(value);
  out.at(offset + 1) = static_cast<unsigned char>(value >> 8);
}

inline void set_u32(std::vector<unsigned char>& out, size_t offset, std::uint32_t value) {
  set_u16(out, offset, static_cast<std::uint16_t>(value));
  set_u16(out, offset + 2, static_cast<std::uint16_t>(value >> 16));
}
