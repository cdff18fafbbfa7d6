#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// A reader of PE images of the tests' own, apart from the packer's, for
// tests that look at or damage what a packed program's resources say.
namespace pe_image {

// Where the data entry of resource `type` `id` (its first language) lies
// in the file `image`: the offset of its RVA field, its size field 4 bytes
// after. Nothing when the image has no such resource.
std::optional<std::size_t> resource_data_entry(const std::string& image, std::uint16_t type, std::uint16_t id);

}  // namespace pe_image
