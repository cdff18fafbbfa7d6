#pragma once
#include <filesystem>
#include <string>

// What the packer needs to make a launcher program: the launcher library and
// libzstd built for Windows (installed next to the packer), and the mingw-w64
// C++ compiler driver that links them.
struct launcher_kit {
  std::filesystem::path launcher_library;
  std::filesystem::path zstd_library;
  std::string compiler;
};

// From $FELDRO_ONEFILE_KIT, or lib/feldro-onefile beside the packer's bin
// directory; the compiler from $FELDRO_ONEFILE_CXX or the default name.
launcher_kit find_launcher_kit();

// The launcher's built-in texts, as UTF-16.
struct built_in_texts {
  std::u16string company;
  std::u16string product;  // as stored: padded with spaces to 60 characters
  std::u16string version;
};

// Links a launcher program with these texts into `directory` and returns
// its path.
std::filesystem::path link_launcher(const launcher_kit& kit, const built_in_texts& texts,
                                    const std::filesystem::path& directory);
