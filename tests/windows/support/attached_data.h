#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "attached/format.h"

// Attached data for fixtures, well formed or broken on purpose: the entry
// stream, the zstd frame around it, the resource around that; through the
// tests' own encoder (tests/support/encoding.h), with Windows' wide names.
struct fixture_entry {
  std::wstring name;
  std::string content;
  std::optional<std::uint64_t> declared_size = std::nullopt;  // a size that lies about the content
};

using bytes = std::vector<unsigned char>;

// Names, sizes and contents in order, then the empty name.
bytes entry_stream(const std::vector<fixture_entry>& entries);

// One zstd frame as the packer writes it: no content size, no checksum,
// the given window descriptor (by default the packer's, 2^27 bytes).
bytes zstd_frame(const bytes& content, unsigned char window_descriptor = attached_format::window_descriptor);

// "QMY", the frame (or frames), the tail (three zero bytes as the packer
// writes them, or any bytes in their place) and the count.
bytes attached_resource(const bytes& frame, const bytes& tail = bytes(3, 0));

// The three together, for the usual case.
bytes attached_data(const std::vector<fixture_entry>& entries);

// The digest of the entry stream of `entries` as the packer writes it into
// the block of built-in texts: zstd's XXH64 of it, 16 lowercase hex digits.
std::wstring stream_digest(const std::vector<fixture_entry>& entries);
