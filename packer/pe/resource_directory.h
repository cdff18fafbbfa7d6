#pragma once
#include <cstdint>

// The resource directory of a PE image, shared by the section's writer and
// its reader. A tree of three levels (type, identifier, language), each a
// table; all values little-endian, offsets counted from the tree's start:
//
//   table        16 bytes: characteristics u32, time stamp u32, version
//                u16 u16, named entries u16 (at 12), numbered entries u16
//                (at 14); then its entries, named ones first
//   entry         8 bytes: name or identifier u32 (name_flag: a name),
//                offset u32 (subdirectory_flag: a table, else a data entry)
//   data entry   16 bytes: RVA u32, size u32, code page u32, reserved u32
namespace resource_directory {

inline constexpr std::uint32_t table_size = 16;
inline constexpr std::uint32_t named_count_offset = 12;
inline constexpr std::uint32_t numbered_count_offset = 14;
inline constexpr std::uint32_t entry_size = 8;
inline constexpr std::uint32_t data_entry_size = 16;
inline constexpr std::uint32_t subdirectory_flag = 0x80000000;
inline constexpr std::uint32_t name_flag = 0x80000000;
inline constexpr std::uint32_t language_neutral = 0;

}  // namespace resource_directory
