#pragma once
#include <filesystem>
#include <string>
#include <vector>

// The texts fixed into one packed program, as the launcher reads them.
struct built_in_texts {
  std::u16string company;
  std::u16string product;  // padded to 60 characters
  std::u16string version;
};

// The prebuilt launcher of the kit: $FELDRO_ONEFILE_KIT/launcher.exe, or
// lib/feldro-onefile/launcher.exe beside the packer's bin directory.
std::filesystem::path launcher_kit_path();

// The launcher's image with `texts` written into its block of built-in
// texts. A text that does not fit its field, and a launcher without exactly
// one such block, throw a packer_error; nothing else of the image changes.
std::vector<unsigned char> launcher_with_texts(const std::filesystem::path& launcher, const built_in_texts& texts);
