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

// `image` (a PE32+ image) with the subsystem field of its optional header
// set to `subsystem` (2 for a GUI program, 3 for a console one).
std::string with_subsystem(std::string image, std::uint16_t subsystem);

// A Windows image that does nothing but name DLLs: the import table names
// `loaded`, the delay-load table `delayed` (by RVA, or, in a PE32 image, by
// address as old linkers wrote it), in one section of its own. PE32+ for x64, or PE32 for
// x86; an executable, or a DLL.
struct import_layout {
  bool pe32_plus = true;
  bool dll = false;
  std::vector<std::string> loaded;
  std::vector<std::string> delayed;
  bool delayed_by_address = false;
};
std::string image_with_imports(const import_layout& layout);

// Where the first import descriptor's name RVA lies in such an image, for
// tests that damage it.
inline constexpr std::size_t first_import_name_field = 0x200 + 12;

}  // namespace pe_image
