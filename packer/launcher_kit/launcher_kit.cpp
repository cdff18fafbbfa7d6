/*
 * Fills and reads one marked block of fixed-size UTF-16 fields inside the launcher's executable
 * image. launcher_with_texts loads the launcher and fills the block in memory.
 * write_cache_identity and write_stream_digest later overwrite fields in the output file, at
 * offsets they find by searching the in-memory image again. read_built_in_texts goes the other way
 * and also accepts blocks with fewer fields. Positions and sizes come from built_in_texts_layout,
 * and text_field is the one place that checks whether a text fits.
 */
#include "packer/launcher_kit/launcher_kit.h"

#include <algorithm>
#include <iterator>

#include "base/built_in_texts_layout.h"
#include "packer/io/path_text.h"
#include "packer/io/this_process.h"
#include "packer/packer_error.h"
#include "packer/pe/executable_writer.h"

namespace {

namespace layout = built_in_texts_layout;

// The block of `image` marked by `marker`, or nothing when it has none or
// more than one.
std::optional<size_t> single_block(const std::vector<unsigned char>& image, const char (&marker)[16] = layout::marker,
                                   size_t block_size = layout::block_size) {
  // All 16 bytes of the marker array are compared; a zero among them does not end it.
  const auto marker_begin = std::begin(marker);
  const auto marker_end = std::end(marker);
  const auto found = std::search(image.begin(), image.end(), marker_begin, marker_end);
  // The whole block must lie inside the image, since callers index from its start without further
  // checks. The second search begins one byte on, so even an overlapping marker makes the block
  // ambiguous and is refused.
  if (found == image.end() || image.end() - found < static_cast<std::ptrdiff_t>(block_size) ||
      std::search(found + 1, image.end(), marker_begin, marker_end) != image.end()) {
    return std::nullopt;
  }
  return static_cast<size_t>(found - image.begin());
}

// Reads units low byte first, up to the first zero or the field's end, so a field without a
// terminator still stops. The caller must make sure that the whole field lies inside `image`.
std::u16string text_at(const std::vector<unsigned char>& image, size_t at, size_t units) {
  std::u16string text;
  for (size_t index = 0; index < units; ++index) {
    const auto unit = static_cast<char16_t>(image[at + index * layout::unit_size] |
                                            image[at + index * layout::unit_size + 1] << 8);
    if (unit == u'\0') {
      break;
    }
    text += unit;
  }
  return text;
}

// One field of the block as it is written: every unit, the text's and then
// zeros, so that the image depends on nothing but the text. A text that
// does not fit throws a packer_error that names `option`.
std::vector<unsigned char> text_field(const std::u16string& text, size_t units, const char* option) {
  // One unit is kept for the terminating zero: a field of 64 units would take a text of 63 and
  // refuse one of 64.
  if (text.size() + 1 > units) {
    throw packer_error(std::string(option) + " is " + std::to_string(text.size()) + " UTF-16 units long; at most " +
                       std::to_string(units - 1) + " fit in the launcher's block of built-in texts");
  }
  std::vector<unsigned char> field(units * layout::unit_size, 0);
  for (size_t index = 0; index < text.size(); ++index) {
    // Low byte first, as text_at reads it: U+20AC is stored as AC 20.
    field[index * layout::unit_size] = static_cast<unsigned char>(text[index] & 0xFF);
    field[index * layout::unit_size + 1] = static_cast<unsigned char>(text[index] >> 8);
  }
  return field;
}

}  // namespace

std::filesystem::path launcher_kit_path() {
  // A variable that is set but empty counts as not set. Otherwise a packer at /opt/kit/bin/packer
  // looks in /opt/kit/bin/../lib/feldro-onefile.
  const std::optional<std::string> kit_variable = environment_variable("FELDRO_ONEFILE_KIT");
  const std::filesystem::path directory = kit_variable && !kit_variable->empty()
                                              ? path_from_text(*kit_variable)
                                              : own_program_path().parent_path() / ".." / "lib" / "feldro-onefile";
  return directory / "launcher.exe";
}

std::vector<unsigned char> launcher_with_texts(const std::filesystem::path& launcher, const built_in_texts& texts) {
  // Tested before the file is opened, so that a missing launcher gets the message that says how to
  // set its directory.
  if (status_of(launcher).kind != file_kind::regular) {
    throw packer_error("the launcher '" + path_text(launcher) +
                       "' is missing (set FELDRO_ONEFILE_KIT to the directory that holds it)");
  }
  const file_source file(launcher);
  // Bounds the size before it decides how much memory is allocated.
  if (file.size() > largest_image_size) {
    throw packer_error("the launcher '" + path_text(launcher) + "' is too large");
  }
  std::vector<unsigned char> image(static_cast<size_t>(file.size()));
  file.read(0, image.data(), image.size(), "launcher");
  const std::optional<size_t> block = single_block(image);
  if (!block) {
    throw packer_error("the launcher '" + path_text(launcher) + "' has no single block for its built-in texts");
  }
  const struct {
    size_t offset;
    size_t units;
    // Refers into `texts`, so the table copies no strings and must not outlive that argument.
    const std::u16string& text;
    const char* option;
  } fields[] = {
      {layout::company_offset, layout::company_units, texts.company, "--company"},
      {layout::product_offset, layout::product_units, texts.product, "--product"},
      {layout::version_offset, layout::version_units, texts.version, "--version"},
      {layout::cache_folder_offset, layout::cache_folder_units, texts.cache_folder, "the cache folder"},
      {layout::build_id_offset, layout::build_id_units, texts.build_id, "the build id"},
      {layout::stream_digest_offset, layout::stream_digest_units, texts.stream_digest, "the stream's digest"},
      {layout::fixed_arguments_offset, layout::fixed_arguments_units, texts.fixed_arguments, "--args"},
      {layout::unpacked_size_offset, layout::unpacked_size_units, texts.unpacked_size, "the unpacked size"},
  };
  for (const auto& field : fields) {
    // The bytes fill the field to its end, so nothing the launcher held there before survives
    // behind a shorter text. A text that does not fit throws here, and the caller gets no
    // half-filled image.
    const std::vector<unsigned char> bytes = text_field(field.text, field.units, field.option);
    std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(*block + field.offset));
  }
  return image;
}

std::optional<built_in_texts> read_built_in_texts(const byte_source& file, std::uint64_t end) {
  // An `end` beyond the file is cut to the file's size, so the read stays within it.
  std::vector<unsigned char> image(static_cast<size_t>(std::min<std::uint64_t>(end, file.size())));
  file.read(0, image.data(), image.size(), "launcher");
  // Each older block is the same without the newest fields: one packed
  // before the unpacked size lacks that, one before --args its field too,
  // one before the digest that as well.
  const struct {
    const char (&marker)[16];
    // For a block with fewer fields, this is the offset of the first field it lacks. That works
    // only while new fields are added at the end, each with a new marker.
    size_t size;
  } generations[] = {
      {layout::marker, layout::block_size},
      {layout::marker_before_unpacked_size, layout::unpacked_size_offset},
      {layout::marker_before_arguments, layout::fixed_arguments_offset},
      {layout::marker_before_digest, layout::stream_digest_offset},
  };
  for (const auto& generation : generations) {
    const std::optional<size_t> block = single_block(image, generation.marker, generation.size);
    // A marker that is absent, repeated or too near the end of the image only rules out this
    // generation; the next one is still tried.
    if (!block) {
      continue;
    }
    const auto field = [&](size_t offset, size_t units) {
      // A field that ends beyond this generation's size reads as empty, because the bytes there
      // belong to whatever follows the block. With marker_before_arguments, for example, the fixed
      // arguments start right at the block's end and come back empty.
      return offset + units * layout::unit_size <= generation.size ? text_at(image, *block + offset, units)
                                                                    : std::u16string();
    };
    // Filled by position, so the order must match the members of built_in_texts; they all have one
    // type, and the compiler would not notice a swap.
    return built_in_texts{field(layout::company_offset, layout::company_units),
                          field(layout::product_offset, layout::product_units),
                          field(layout::version_offset, layout::version_units),
                          field(layout::cache_folder_offset, layout::cache_folder_units),
                          field(layout::build_id_offset, layout::build_id_units),
                          field(layout::stream_digest_offset, layout::stream_digest_units),
                          field(layout::fixed_arguments_offset, layout::fixed_arguments_units),
                          field(layout::unpacked_size_offset, layout::unpacked_size_units)};
  }
  return std::nullopt;
}

void check_cache_folder_fits(const std::u16string& prefix) {
  // Zeros stand in for the build id, whose length is fixed, so the length tested is the one
  // write_cache_identity will write. The field itself is dropped; only the throw matters.
  text_field(prefix + std::u16string(layout::build_id_digits, u'0'), layout::cache_folder_units,
             "--cache: the cache folder");
}

std::u16string write_cache_identity(output_file& out, const std::vector<unsigned char>& launcher,
                                    const std::u16string& prefix, const sha256_digest& digest) {
  // Found in memory but used below as an offset into `out`.
  const std::optional<size_t> block = single_block(launcher);
  if (!block) {
    throw packer_error("the launcher has no single block for its built-in texts");
  }
  // Each byte gives two digits, so half as many bytes are taken from the front of the digest: 16
  // digits would use the first 8. The digit count must be even and at most 64, as the digest has
  // 32 bytes.
  const std::string id = lower_hex(digest.data(), layout::build_id_digits / 2);
  const std::u16string build_id(id.begin(), id.end());
  const std::u16string folder = prefix + build_id;
  // Both fields are built before either is written, so a text that does not fit throws before this
  // step has changed the file.
  const std::vector<unsigned char> folder_field =
      text_field(folder, layout::cache_folder_units, "--cache: the cache folder");
  const std::vector<unsigned char> id_field = text_field(build_id, layout::build_id_units, "the build id");
  out.write_at(*block + layout::cache_folder_offset, folder_field.data(), folder_field.size());
  out.write_at(*block + layout::build_id_offset, id_field.data(), id_field.size());
  return folder;
}

void write_stream_digest(output_file& out, const std::vector<unsigned char>& launcher, std::uint64_t digest) {
  const std::optional<size_t> block = single_block(launcher);
  if (!block) {
    throw packer_error("the launcher has no single block for its built-in texts");
  }
  unsigned char bytes[8];
  for (size_t index = 0; index < sizeof bytes; ++index) {
    // Highest byte first, so the hex reads as the number does: 0x0123456789abcdef gives 01, 23 and
    // so on to ef. Leading zeros stay, which keeps the text at 16 digits.
    bytes[index] = static_cast<unsigned char>(digest >> (8 * (sizeof bytes - 1 - index)));
  }
  const std::string hex = lower_hex(bytes, sizeof bytes);
  const std::vector<unsigned char> field =
      text_field(std::u16string(hex.begin(), hex.end()), layout::stream_digest_units, "the stream's digest");
  // Replaces the digest's field alone, so it may come before or after write_cache_identity.
  out.write_at(*block + layout::stream_digest_offset, field.data(), field.size());
}
