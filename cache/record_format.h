#pragma once
#include <cstddef>
#include <cstdint>

#include "base/built_in_texts_layout.h"

// The completion record of a cache folder: the last file written into the
// folder of a program packed with --cache, before the folder is renamed to
// its final name. A later start uses the folder only when the record is
// there, names this build, and the folder holds exactly the files it lists,
// each of its size. Shared by the launcher, which writes and reads it, and
// the packer, which keeps the name free. Little-endian:
//
//   offset 0    16 bytes    "feldro-cache-v1" and a zero byte
//   offset 16   build_id_digits UTF-16 units: the build id
//   then        u64         N, the count of entries, in the order of the
//                           attached data (the first is the program)
//   N times:    u16         L, the name's length in UTF-16 units
//               L units     the entry's name as the attached data holds it
//               u64         its size
namespace cache_record {

// UTF-16, as both the launcher (wchar_t on Windows) and the packer take it.
inline constexpr char16_t file_name[] = u"feldro-onefile.complete";
inline constexpr char magic[16] = "feldro-cache-v1";
inline constexpr size_t build_id_offset = sizeof magic;
inline constexpr size_t count_offset =
    build_id_offset + built_in_texts_layout::build_id_digits * built_in_texts_layout::unit_size;
inline constexpr size_t entries_offset = count_offset + 8;
inline constexpr size_t name_length_size = 2;
inline constexpr size_t size_field_size = 8;

// Far above what 2^20 entries of long names take: a larger record is not
// read, and the folder not used.
inline constexpr std::uint64_t largest_size = std::uint64_t{1} << 31;

}  // namespace cache_record
