#include "packer/launcher_kit/launcher_kit.h"

#include <algorithm>
#include <iterator>

#include "launcher/built_in_texts_layout.h"
#include "packer/io/byte_source.h"
#include "packer/io/path_text.h"
#include "packer/io/this_process.h"
#include "packer/packer_error.h"
#include "packer/pe/executable_writer.h"

namespace {

namespace layout = built_in_texts_layout;

// The field's every unit is written, the text's and then zeros, so the
// image depends on nothing but the texts.
void write_text(std::vector<unsigned char>& image, size_t at, size_t units, const std::u16string& text,
                const char* option) {
  if (text.size() + 1 > units) {
    throw packer_error(std::string(option) + " is " + std::to_string(text.size()) + " UTF-16 units long; at most " +
                       std::to_string(units - 1) + " fit in the launcher's block of built-in texts");
  }
  for (size_t index = 0; index < units; ++index) {
    const char16_t unit = index < text.size() ? text[index] : u'\0';
    image[at + index * layout::unit_size] = static_cast<unsigned char>(unit & 0xFF);
    image[at + index * layout::unit_size + 1] = static_cast<unsigned char>(unit >> 8);
  }
}

}  // namespace

std::filesystem::path launcher_kit_path() {
  const std::optional<std::string> kit_variable = environment_variable("FELDRO_ONEFILE_KIT");
  const std::filesystem::path directory = kit_variable && !kit_variable->empty()
                                              ? path_from_text(*kit_variable)
                                              : own_program_path().parent_path() / ".." / "lib" / "feldro-onefile";
  return directory / "launcher.exe";
}

std::vector<unsigned char> launcher_with_texts(const std::filesystem::path& launcher, const built_in_texts& texts) {
  if (status_of(launcher).kind != file_kind::regular) {
    throw packer_error("the launcher '" + path_text(launcher) +
                       "' is missing (set FELDRO_ONEFILE_KIT to the directory that holds it)");
  }
  const file_source file(launcher);
  if (file.size() > largest_image_size) {
    throw packer_error("the launcher '" + path_text(launcher) + "' is too large");
  }
  std::vector<unsigned char> image(static_cast<size_t>(file.size()));
  file.read(0, image.data(), image.size(), "launcher");

  const auto marker_begin = std::begin(layout::marker);
  const auto marker_end = std::end(layout::marker);
  const auto found = std::search(image.begin(), image.end(), marker_begin, marker_end);
  if (found == image.end() || image.end() - found < static_cast<std::ptrdiff_t>(layout::block_size) ||
      std::search(found + 1, image.end(), marker_begin, marker_end) != image.end()) {
    throw packer_error("the launcher '" + path_text(launcher) + "' has no single block for its built-in texts");
  }
  const size_t block = static_cast<size_t>(found - image.begin());
  write_text(image, block + layout::company_offset, layout::company_units, texts.company, "--company");
  write_text(image, block + layout::product_offset, layout::product_units, texts.product, "--product");
  write_text(image, block + layout::version_offset, layout::version_units, texts.version, "--version");
  return image;
}
