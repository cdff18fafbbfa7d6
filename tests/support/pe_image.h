#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A reader and writer of PE images of the tests' own, apart from the
// packer's, for tests that look at, make or damage what a packed program's
// resources say: a fault in the packer's cannot hide in both.
namespace pe_image {

// Where the data entry of resource `type` `id` (its first language) lies
// in the file `image`: the offset of its RVA field, its size field 4 bytes
// after. Nothing when the image has no such resource.
std::optional<std::size_t> resource_data_entry(const std::string& image, std::uint16_t type, std::uint16_t id);

// The bytes of that resource, as its data entry gives them.
std::optional<std::string> resource_bytes(const std::string& image, std::uint16_t type, std::uint16_t id);

struct resource {
  std::uint16_t type;
  std::uint16_t id;
  std::uint16_t language;
  std::string bytes;
};

// `image` (a PE32+ image without resources, such as the test launcher)
// with one more section, ".rsrc", holding a resource tree of `resources`
// (by type and id, each in one language), which the data directory names.
std::string with_resources(const std::string& image, std::vector<resource> resources);

}  // namespace pe_image
