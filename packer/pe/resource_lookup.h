#pragma once
#include <cstdint>
#include <optional>

#include "packer/io/byte_source.h"
#include "packer/pe/pe_headers.h"

namespace pe {

// Where a resource's bytes lie in the file.
struct resource_location {
  std::uint64_t offset = 0;
  std::uint32_t size = 0;
};

enum class languages { first, exactly_one };

// The resource `type`/`id` in its first language, or nothing when the
// executable has no such resource. A resource tree that points outside the
// file or its sections, names a type or identifier twice, or (with
// exactly_one) holds the resource in more than one language throws a
// packer_error.
std::optional<resource_location> find_resource(const byte_source& file, const headers& image,
                                               std::uint16_t type, std::uint16_t id,
                                               languages accepted = languages::first);

}  // namespace pe
