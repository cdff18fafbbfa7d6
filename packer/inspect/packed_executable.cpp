/*
 * Opens a packed executable and reads from it what a caller asks for: entries, resources, launcher
 * texts, subsystem and checksums. The constructor reads the headers and finds the attached data
 * once; the const methods then work from those results and the open file. read_entries streams the
 * entries to a visitor and compares the digest that comes out with the one among the launcher's
 * texts. A packer_error caught on the way goes through fail, which puts the file's name in front.
 */
#include "packer/inspect/packed_executable.h"

#include <algorithm>

#include "attached/format.h"
#include "packer/pe/image_checksum.h"

namespace {

// Far above any version block or manifest; refuses a size that would make
// the reader allocate what a hostile file asks for.
constexpr std::uint32_t largest_small_resource = 1 << 20;

}  // namespace

// Takes four bits at a time from the top, so leading zeros stay and the length does not depend on
// the value: 0x1f gives fourteen zeros and then "1f".
std::u16string stream_digest_text(std::uint64_t digest) {
  std::u16string text;
  for (int shift = 60; shift >= 0; shift -= 4) {
    text += u"0123456789abcdef"[(digest >> shift) & 0xF];
  }
  return text;
}

packed_executable::packed_executable(const std::filesystem::path& path) : file_(path) {
  try {
    image_ = pe::read_headers(file_);
    const auto attached =
        pe::find_resource(file_, image_, attached_format::resource_type, attached_format::resource_id,
                          pe::languages::exactly_one);
    if (!attached) {
      throw packer_error("holds no attached data (resource RT_RCDATA 27): not a packed executable");
    }
    attached_ = *attached;
  } catch (const packer_error& error) {
    fail(error);
  }
}

attached_summary packed_executable::read_entries(entry_visitor& visitor) const {
  try {
    const attached_summary summary = read_attached_entries(file_, attached_, visitor);
    const std::optional<built_in_texts> texts = launcher_texts();
    // Texts that are missing or hold no digest skip the check. The digest is complete only after
    // the last entry, so the visitor has already had them all when a mismatch throws.
    if (texts && !texts->stream_digest.empty() && texts->stream_digest != stream_digest_text(summary.stream_digest)) {
      throw packer_error("its entry stream does not match the digest the packer wrote: the file is damaged");
    }
    return summary;
  } catch (const visitor_error&) {
    // This handler has to come first: a visitor's own failure, such as a file it cannot write,
    // goes on without the executable's name.
    throw;
  } catch (const packer_error& error) {
    fail(error);
  }
}

std::optional<packed_executable::resource_start> packed_executable::start_of_resource(std::uint16_t type,
                                                                                     std::uint16_t id,
                                                                                     size_t count) const {
  try {
    const auto where = pe::find_resource(file_, image_, type, id);
    if (!where) {
      return std::nullopt;
    }
    // With a count of 4096, a resource of 300 bytes gives 300 bytes and one of 5000 gives 4096;
    // size still tells the full length.
    resource_start start = {std::vector<unsigned char>(std::min<size_t>(count, where->size)), where->size};
    file_.read(where->offset, start.bytes.data(), start.bytes.size(), "resources");
    return start;
  } catch (const packer_error& error) {
    fail(error);
  }
}

std::optional<std::vector<unsigned char>> packed_executable::small_resource(std::uint16_t type,
                                                                            std::uint16_t id) const {
  std::optional<resource_start> start = start_of_resource(type, id, largest_small_resource);
  if (!start) {
    return std::nullopt;
  }
  if (start->size > largest_small_resource) {
    fail(packer_error("resource " + std::to_string(type) + "/" + std::to_string(id) + " is " +
                      std::to_string(start->size) + " bytes, too large to be what it says"));
  }
  return std::move(start->bytes);
}

std::optional<built_in_texts> packed_executable::launcher_texts() const {
  try {
    const std::uint32_t resources_rva = image_.directory(pe::resource_directory).rva;
    return read_built_in_texts(file_, pe::rva_to_offset(image_, resources_rva, 0, "resource directory"));
  } catch (const packer_error& error) {
    fail(error);
  }
}

void packed_executable::fail(const std::exception& error) const {
  throw packer_error("'" + file_.name() + "': " + error.what());
}

std::uint16_t packed_executable::subsystem() const {
  unsigned char field[2] = {};
  file_.read(image_.optional_offset + pe::subsystem_field, field, sizeof field, "subsystem");
  return static_cast<std::uint16_t>(field[0] | field[1] << 8);
}

packed_executable::checksums packed_executable::image_checksums() const {
  // Each piece but the last has an even length, so the 16-bit words the checksum adds up never
  // straddle two pieces.
  constexpr size_t piece_size = 1 << 20;
  const std::uint64_t field = image_.optional_offset + pe::checksum_field;
  unsigned char stored[4] = {};
  file_.read(field, stored, sizeof stored, "image checksum");
  // The checksum counts its own field as zero, so it must know where that field lies.
  image_checksum checksum(field);
  std::vector<unsigned char> piece(piece_size);
  for (std::uint64_t offset = 0; offset < file_.size();) {
    const size_t count = static_cast<size_t>(std::min<std::uint64_t>(piece_size, file_.size() - offset));
    file_.read(offset, piece.data(), count, "file");
    checksum.add(piece.data(), count);
    offset += count;
  }
  // The top byte is widened before the shift: as an int, 0x80 << 24 would not fit.
  return {static_cast<std::uint32_t>(stored[0] | stored[1] << 8 | stored[2] << 16 |
                                     static_cast<std::uint32_t>(stored[3]) << 24),
          checksum.finish()};
}
