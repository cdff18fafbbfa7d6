/*
 * Passes path bytes through unconverted in both directions, so every name has a text form.
 */
#include "packer/io/path_text.h"

namespace fs = std::filesystem;

fs::path path_from_text(std::string_view text) {
  return fs::path(std::string(text));
}

std::string path_text(const fs::path& path) {
  return path.native();
}

bool has_text_form(const fs::path&) {
  return true;
}
