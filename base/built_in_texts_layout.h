#pragma once
#include <cstddef>

// The block of a launcher image that holds the texts fixed into one packed
// program. The launcher is built once, with this block empty; the packer
// finds it by its marker and writes a program's texts into it. Shared by
// the launcher, which reads the texts as its built-in constants, and the
// packer, which writes them. UTF-16 little-endian, each text ending in a
// zero unit, the rest of its field zero:
//
//   offset 0     16 bytes   marker: "feldro-texts-v5" and a zero byte
//   offset 16    company    company_units units
//                product    product_units units (padded to 60 with spaces)
//                version    version_units units ("A.B.C.D")
//                cache      cache_folder_units units: where a program packed
//                           with --cache keeps its files, below the local
//                           application-data folder, such as
//                           "Company\Product\1.0.0.0-<build id>"; empty
//                           without --cache
//                build id   build_id_units units: the build's id, hex digits
//                           of the SHA-256 of its attached data; empty
//                           without --cache
//                digest     stream_digest_units units: the XXH64 (seed 0) of
//                           the decoded entry stream, its terminator
//                           included, as 16 lowercase hex digits; empty in
//                           a launcher no packer has filled in
//                arguments  fixed_arguments_units units: what the launcher
//                           puts before its own arguments on the child's
//                           command line, as the packer's user typed it
//                           (pack --args; "{dir}" and "{{" in it are the
//                           launcher's to fill in); empty without
//                unpacked   unpacked_size_units units: the count of content
//                           bytes of all entries, in decimal digits, which
//                           a splash's progress bar measures against; empty
//                           in a launcher no packer has filled in
//
// A block marked "feldro-texts-v4" (programs packed before the unpacked
// size) is the same without its last field, one marked "feldro-texts-v3"
// (before --args) without its last two, one marked "feldro-texts-v2"
// (before the digest) without its last three.
namespace built_in_texts_layout {

inline constexpr char marker[16] = "feldro-texts-v5";
inline constexpr char marker_before_unpacked_size[16] = "feldro-texts-v4";
inline constexpr char marker_before_arguments[16] = "feldro-texts-v3";
inline constexpr char marker_before_digest[16] = "feldro-texts-v2";
inline constexpr size_t unit_size = 2;
inline constexpr size_t company_units = 128;
inline constexpr size_t product_units = 128;
inline constexpr size_t version_units = 32;
inline constexpr size_t cache_folder_units = 384;
inline constexpr size_t build_id_units = 40;
// Hex digits of the build id: the first 16 bytes of the digest.
inline constexpr size_t build_id_digits = 32;
inline constexpr size_t stream_digest_units = 24;
inline constexpr size_t stream_digest_digits = 16;
inline constexpr size_t fixed_arguments_units = 2048;
// 20 digits hold any u64.
inline constexpr size_t unpacked_size_units = 24;

inline constexpr size_t company_offset = sizeof marker;
inline constexpr size_t product_offset = company_offset + company_units * unit_size;
inline constexpr size_t version_offset = product_offset + product_units * unit_size;
inline constexpr size_t cache_folder_offset = version_offset + version_units * unit_size;
inline constexpr size_t build_id_offset = cache_folder_offset + cache_folder_units * unit_size;
inline constexpr size_t stream_digest_offset = build_id_offset + build_id_units * unit_size;
inline constexpr size_t fixed_arguments_offset = stream_digest_offset + stream_digest_units * unit_size;
inline constexpr size_t unpacked_size_offset = fixed_arguments_offset + fixed_arguments_units * unit_size;
inline constexpr size_t block_size = unpacked_size_offset + unpacked_size_units * unit_size;

}  // namespace built_in_texts_layout
