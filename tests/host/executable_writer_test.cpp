#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "packer/io/byte_source.h"
#include "packer/io/output_file.h"
#include "packer/packer_error.h"
#include "packer/pe/executable_writer.h"
#include "packer/pe/pe_headers.h"
#include "tests/host/support/packer_run.h"
#include "tests/host/support/crafted_executable.h"
#include "tests/host/support/temporary_tree.h"

namespace {

namespace fs = std::filesystem;

// Writes an executable with `attached_size` bytes of attached data under
// `image_size_limit`; false when the writer refuses it as too large.
bool write_with(const fs::path& path, size_t attached_size, std::uint64_t image_size_limit) {
  output_file out(path);
  try {
    executable_writer executable(out, test_launcher_image(), {}, image_size_limit);
    const std::vector<unsigned char> data(attached_size, 0x5A);
    executable.attached_data().write(data.data(), data.size());
    executable.finish();
  } catch (const packer_error& error) {
    EXPECT_NE(std::string(error.what()).find("too large for a Windows executable"), std::string::npos)
        << error.what();
    return false;
  }
  out.commit();
  return true;
}

// The image may grow up to its limit and not one byte past it; a refused
// one leaves no file.
TEST(ExecutableWriter, ImageGrowsUpToItsLimitAndNoFurther) {
  const temporary_tree tree;
  ASSERT_TRUE(write_with(tree / "empty.exe", 0, largest_image_size));
  const std::string empty = read_file(tree / "empty.exe");
  const memory_source file({reinterpret_cast<const unsigned char*>(empty.data()), empty.size()});
  const pe::section_header resources = pe::read_headers(file).sections.back();
  ASSERT_EQ(resources.name, ".rsrc");
  const std::uint64_t end_without_data = std::uint64_t{resources.virtual_address} + resources.virtual_size;

  constexpr size_t room = 5000;
  EXPECT_TRUE(write_with(tree / "fits.exe", room, end_without_data + room));
  EXPECT_FALSE(write_with(tree / "too-large.exe", room + 1, end_without_data + room));
  EXPECT_EQ(names_in(tree.path()), "empty.exe fits.exe");
}

// The resource section's data starts on a page boundary in the file, where
// the loader can map it rather than copy it; the launcher's own sections,
// the padding before it and its raw size keep the image valid.
TEST(ExecutableWriter, ResourceSectionStartsOnAPageBoundary) {
  const temporary_tree tree;
  for (const size_t attached_size : {size_t{0}, size_t{1}, size_t{70000}}) {
    const fs::path path = tree / ("with-" + std::to_string(attached_size) + ".exe");
    ASSERT_TRUE(write_with(path, attached_size, largest_image_size));
    const std::string bytes = read_file(path);
    const memory_source file({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
    const pe::headers image = pe::read_headers(file);
    const pe::section_header resources = image.sections.back();
    ASSERT_EQ(resources.name, ".rsrc");
    EXPECT_EQ(resources.raw_offset % 4096, 0u) << attached_size;
    EXPECT_EQ(resources.raw_size % image.file_alignment, 0u) << attached_size;
    EXPECT_EQ(std::uint64_t{resources.raw_offset} + resources.raw_size, bytes.size()) << attached_size;
    EXPECT_GE(resources.raw_size, resources.virtual_size) << attached_size;
  }
}

}  // namespace
