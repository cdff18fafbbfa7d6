#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "packer/io/byte_source.h"
#include "packer/archive/attached_entries.h"
#include "packer/launcher_kit/launcher_kit.h"
#include "packer/pe/pe_headers.h"
#include "packer/pe/resource_lookup.h"

// The digest of an entry stream as the block of built-in texts holds it:
// 16 lowercase hex digits.
std::u16string stream_digest_text(std::uint64_t digest);

// A packed executable opened for reading on the host. Every fault of the
// file is a packer_error that names it.
class packed_executable {
 public:
  explicit packed_executable(const std::filesystem::path& path);

  // Every entry to `visitor`; a stream that does not match the digest the
  // block of built-in texts holds (when it holds one) then throws.
  attached_summary read_entries(entry_visitor& visitor) const;
  // The resource's bytes, or nothing when the executable has none. Only for
  // the small resources (version block, manifest).
  std::optional<std::vector<unsigned char>> small_resource(std::uint16_t type, std::uint16_t id) const;
  // The first `count` bytes of a resource of any size (fewer when it is
  // shorter), and its size; nothing when the executable has none.
  struct resource_start {
    std::vector<unsigned char> bytes;
    std::uint32_t size;
  };
  std::optional<resource_start> start_of_resource(std::uint16_t type, std::uint16_t id, size_t count) const;
  pe::resource_location attached_data() const { return attached_; }
  // The texts fixed into the launcher, read from the image before its
  // resources; nothing when it holds no single block of them.
  std::optional<built_in_texts> launcher_texts() const;
  const std::string& name() const { return file_.name(); }

  // The image checksum the header holds, and the one computed over the
  // file (the whole file is read for it).
  struct checksums {
    std::uint32_t stored;
    std::uint32_t computed;
  };
  checksums image_checksums() const;

  // The subsystem the image asks for (pe::subsystem_gui, _console, ...).
  std::uint16_t subsystem() const;

 private:
  [[noreturn]] void fail(const std::exception& error) const;

  file_source file_;
  pe::headers image_;
  pe::resource_location attached_;
};
