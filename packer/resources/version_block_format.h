#pragma once
#include <cstdint>

// The layout of a version block (VS_VERSIONINFO), shared by its writer and
// its reader. Every node, all values little-endian:
//
//   wLength       u16   the node and its children, without the padding after
//   wValueLength  u16   bytes for a binary value, UTF-16 units for a text
//   wType         u16   binary_value or text_value
//   szKey         UTF-16, zero-terminated; then padding to 4 bytes
//   Value         then padding to 4 bytes
//   Children      nodes, each starting on a 4-byte boundary
//
// The root "VS_VERSION_INFO" holds VS_FIXEDFILEINFO (fixed_info_size bytes,
// starting with fixed_info_signature) and the children "StringFileInfo"
// (string tables, each a list of key/text nodes) and "VarFileInfo".
namespace version_block_format {

inline constexpr std::uint16_t binary_value = 0;
inline constexpr std::uint16_t text_value = 1;

inline constexpr std::uint32_t fixed_info_signature = 0xFEEF04BD;
inline constexpr std::uint16_t fixed_info_size = 52;
// Offsets inside VS_FIXEDFILEINFO of the two versions' high and low parts.
inline constexpr std::uint32_t file_version_offset = 8;
inline constexpr std::uint32_t product_version_offset = 16;

}  // namespace version_block_format
