#pragma once
#include <cstddef>
#include <cstdint>

// The splash image of a program packed with --splash: the whole of resource
// RT_RCDATA 28 (language neutral). The packer decodes the user's PNG into
// the form a layered window shows as it stands, so that the launcher needs
// no image decoder. Shared by the launcher, which shows it, and the packer,
// which writes it. Little-endian:
//
//   offset 0   4 bytes   "FSPL"
//   offset 4   u16       width in pixels
//   offset 6   u16       height in pixels
//   offset 8   F bytes   one zstd frame that holds its content size;
//                        decoded, width * height pixels, rows from the top,
//                        each pixel B, G, R, A with the colours multiplied
//                        by alpha (c * a / 255, rounded)
namespace splash_format {

inline constexpr unsigned resource_type = 10;  // RT_RCDATA
inline constexpr unsigned resource_id = 28;
inline constexpr char magic[] = {'F', 'S', 'P', 'L'};
inline constexpr size_t width_offset = sizeof magic;
inline constexpr size_t height_offset = width_offset + 2;
inline constexpr size_t header_size = height_offset + 2;
inline constexpr size_t bytes_per_pixel = 4;

// Pixels a side: large enough to read, small enough that the decoded image
// (16 MiB at most) is no burden at start.
inline constexpr unsigned smallest_side = 16;
inline constexpr unsigned largest_side = 2048;

}  // namespace splash_format
