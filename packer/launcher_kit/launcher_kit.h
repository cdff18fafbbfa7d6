#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "packer/io/byte_source.h"
#include "packer/io/output_file.h"
#include "packer/io/sha256.h"

// The texts fixed into one packed program, as the launcher reads them.
struct built_in_texts {
  std::u16string company;
  std::u16string product;  // padded to 60 characters
  std::u16string version;
  std::u16string cache_folder;  // below the local application-data folder; empty without --cache
  std::u16string build_id;      // empty without --cache
  std::u16string stream_digest;  // 16 hex digits; empty until the late step, or in an older program
  std::u16string fixed_arguments;  // before the user's on the child's command line; empty without --args
  std::u16string unpacked_size;    // decimal count of content bytes; empty in an older program
};

// The prebuilt launcher of the kit: $FELDRO_ONEFILE_KIT/launcher.exe, or
// lib/feldro-onefile/launcher.exe beside the packer's bin directory.
std::filesystem::path launcher_kit_path();

// The launcher's image with `texts` written into its block of built-in
// texts. A text that does not fit its field, and a launcher without exactly
// one such block, throw a packer_error; nothing else of the image changes.
std::vector<unsigned char> launcher_with_texts(const std::filesystem::path& launcher, const built_in_texts& texts);

// The kit writes every field of the block. Two are known only once the
// attached data is written, and are written in late steps of their own:
// the digest of the entry stream, and for a program packed with --cache its
// cache identity, whose build id is the digest of the attached data.
//
// Writes the XXH64 of the entry stream, as 16 hex digits, into the block of
// `launcher`, the image that stands at the start of `out`.
void write_stream_digest(output_file& out, const std::vector<unsigned char>& launcher, std::uint64_t digest);

// Throws the packer_error of a cache folder that begins with `prefix`
// (levels and version, before the build id) and would not fit its field;
// for the check before anything is packed.
void check_cache_folder_fits(const std::u16string& prefix);

// Writes the build id (from the digest of the attached data) and the cache
// folder that ends in it (`prefix`, then the id) into the block of
// `launcher`, the image that stands at the start of `out`; gives the
// folder.
std::u16string write_cache_identity(output_file& out, const std::vector<unsigned char>& launcher,
                                    const std::u16string& prefix, const sha256_digest& digest);

// The texts of the block in the first `end` bytes of `file`, a packed
// program; nothing when they hold no block.
std::optional<built_in_texts> read_built_in_texts(const byte_source& file, std::uint64_t end);
