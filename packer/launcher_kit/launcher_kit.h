#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "packer/io/byte_source.h"

// The texts fixed into one packed program, as the launcher reads them.
struct built_in_texts {
  std::u16string company;
  std::u16string product;  // padded to 60 characters
  std::u16string version;
  std::u16string cache_folder;  // below the local application-data folder; empty without --cache
  std::u16string build_id;      // empty without --cache
};

// The prebuilt launcher of the kit: $FELDRO_ONEFILE_KIT/launcher.exe, or
// lib/feldro-onefile/launcher.exe beside the packer's bin directory.
std::filesystem::path launcher_kit_path();

// The launcher's image with `texts` written into its block of built-in
// texts. A text that does not fit its field, and a launcher without exactly
// one such block, throw a packer_error; nothing else of the image changes.
std::vector<unsigned char> launcher_with_texts(const std::filesystem::path& launcher, const built_in_texts& texts);

// Where the block of built-in texts starts in a launcher's image.
size_t built_in_texts_offset(const std::vector<unsigned char>& image);

// One field of the block as it is written: every unit, the text's and then
// zeros, so that the image depends on nothing but the text. A text that
// does not fit throws a packer_error that names `option`.
std::vector<unsigned char> text_field(const std::u16string& text, size_t units, const char* option);

// The texts of the block in the first `end` bytes of `file`, a packed
// program; nothing when they hold no block.
std::optional<built_in_texts> read_built_in_texts(const byte_source& file, std::uint64_t end);
