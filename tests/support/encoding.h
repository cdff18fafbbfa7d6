#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The tests' own encoder of what the packer and the launcher write, kept
// apart from theirs (only the format constants are shared), so that a
// fault in theirs cannot hide in both: entry streams, zstd frames, attached
// data and completion records, as bytes, well formed or broken on purpose.
// Used by the host tests and by the Windows tests alike.
namespace encoding {

using bytes = std::vector<unsigned char>;

void put_u16(bytes& out, std::uint16_t value);
void put_u32(bytes& out, std::uint32_t value);
void put_u64(bytes& out, std::uint64_t value);

struct stream_entry {
  std::u16string name;
  std::string content;
  std::optional<std::uint64_t> declared_size = std::nullopt;  // a size that lies about the content
};

// One entry's name, its zero unit, its size field and its content.
bytes entry_bytes(const stream_entry& entry);
// The entries in order, then the empty name that ends the stream.
bytes entry_stream(const std::vector<stream_entry>& entries);

// One zstd frame of `content` as the packer writes it: no content size, no
// checksum, the given window descriptor (by default the packer's, 2^27
// bytes).
bytes zstd_frame(const bytes& content, unsigned char window_descriptor);
bytes zstd_frame(const bytes& content);

// A skippable zstd frame holding `content`, which a decoder passes over.
bytes skippable_frame(const bytes& content);

// "QMY", the frame (or frames), the tail (three zero bytes as the packer
// writes them, or any bytes in their place) and the count.
bytes attached_resource(const bytes& frames, const bytes& tail = bytes(3, 0));

// A completion record: the magic, `build_id`, `count` (the entries' count
// unless it lies) and each entry's name and size.
struct record_entry {
  std::u16string name;
  std::uint64_t size;
};
bytes completion_record(const std::u16string& build_id, const std::vector<record_entry>& entries,
                        std::optional<std::uint64_t> count = std::nullopt);

}  // namespace encoding
