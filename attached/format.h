#pragma once
#include <cstddef>
#include <cstdint>

// The attached data: the whole of resource RT_RCDATA 27 (language neutral) of
// the launcher's executable. Shared by the launcher, which reads it, and the
// packer, which writes it.
//
//   offset 0      3 bytes   "QMY"
//   offset 3      F bytes   one zstd frame; decoded, it is the entry stream
//   offset 3+F    3 bytes   zero
//   offset N-8    8 bytes   u64 LE: N - 8, the count of the bytes before it
//
// The entry stream, all values little-endian:
//
//   name      UTF-16 units, none zero, then a zero unit; at most 1023 units,
//             directory levels separated by "\"
//   size      u64: count of content bytes, 0 allowed
//   content   size bytes
//   ...       further entries; an empty name (one zero unit) ends the stream
//
// The first entry is the program that the launcher starts.
namespace attached_format {

inline constexpr unsigned resource_type = 10;  // RT_RCDATA
inline constexpr unsigned resource_id = 27;
inline constexpr char header[] = {'Q', 'M', 'Y'};
inline constexpr size_t header_size = sizeof header;
inline constexpr size_t zero_fill_size = 3;
inline constexpr size_t count_size = 8;
// The frame's size in attached data of `attached_size` bytes (at least
// header_size + zero_fill_size + count_size), at offset header_size.
inline constexpr std::uint64_t frame_size(std::uint64_t attached_size) {
  return attached_size - header_size - zero_fill_size - count_size;
}

// Frame header as the packer writes it: no content size, no checksum, no
// dictionary, not single-segment, and a window of 2^27 bytes, the largest a
// decoder accepts with its default limits.
inline constexpr std::uint32_t frame_magic = 0xFD2FB528;
inline constexpr unsigned char frame_header_descriptor = 0x00;
inline constexpr unsigned char window_descriptor = 0x88;
inline constexpr int window_log = 27;

// The first bytes of the attached data as they stand in the file: the
// header and the frame's magic number, little-endian; the window descriptor
// follows the frame header descriptor.
inline constexpr unsigned char start_bytes[] = {
    header[0], header[1], header[2],
    frame_magic & 0xFF, (frame_magic >> 8) & 0xFF, (frame_magic >> 16) & 0xFF, frame_magic >> 24};
inline constexpr size_t frame_header_descriptor_offset = sizeof start_bytes;
inline constexpr size_t window_descriptor_offset = frame_header_descriptor_offset + 1;

inline constexpr size_t name_capacity = 1024;  // units, the zero unit included
inline constexpr size_t name_unit_size = 2;
inline constexpr size_t size_field_size = 8;

}  // namespace attached_format
