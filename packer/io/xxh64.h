#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

// XXH64 with seed 0, fed in pieces: the digest of an entry stream, which
// the launcher checks as it unpacks. On Linux Debian's libxxhash, on
// Windows the copy inside zstd's library, which the launcher uses too: one
// function, two builds of it.
class xxh64 {
 public:
  xxh64();
  ~xxh64();
  xxh64(const xxh64&) = delete;
  xxh64& operator=(const xxh64&) = delete;

  void update(const void* data, size_t size);
  std::uint64_t digest() const;

 private:
  struct state;
  std::unique_ptr<state> state_;
};
