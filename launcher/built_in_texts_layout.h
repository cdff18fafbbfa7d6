#pragma once
#include <cstddef>

// The block of a launcher image that holds the texts fixed into one packed
// program. The launcher is built once, with this block empty; the packer
// finds it by its marker and writes a program's texts into it. Shared by
// the launcher, which reads the texts as its built-in constants, and the
// packer, which writes them. UTF-16 little-endian, each text ending in a
// zero unit, the rest of its field zero:
//
//   offset 0     16 bytes   marker: "feldro-texts-v1" and a zero byte
//   offset 16    company    company_units units
//                product    product_units units (padded to 60 with spaces)
//                version    version_units units ("A.B.C.D")
namespace built_in_texts_layout {

inline constexpr char marker[16] = "feldro-texts-v1";
inline constexpr size_t unit_size = 2;
inline constexpr size_t company_units = 128;
inline constexpr size_t product_units = 128;
inline constexpr size_t version_units = 32;

inline constexpr size_t company_offset = sizeof marker;
inline constexpr size_t product_offset = company_offset + company_units * unit_size;
inline constexpr size_t version_offset = product_offset + product_units * unit_size;
inline constexpr size_t block_size = version_offset + version_units * unit_size;

}  // namespace built_in_texts_layout
