/*
 * Packs an application with different options and checks the manifest and the icon of the result
 * against what was asked for. The manifest is taken out of the file's bytes and searched with
 * libxml2, and small Windows programs run under Wine then print what the system makes of the same
 * file. For the icon, such a program writes the loaded pixels to a file, which is read back and
 * compared with the source PNG pixel by pixel.
 */
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/host/support/application.h"
#include "tests/host/support/packer_run.h"
#include "tests/host/support/png_file.h"
#include "tests/host/support/temporary_tree.h"
#include "tests/support/pe_image.h"

// The resources of a packed executable as readers other than the packer's
// own read them: the manifest by an XML parser and by Windows' activation
// context, the icon as Windows loads it.
namespace {

namespace fs = std::filesystem;

constexpr std::uint16_t manifest_type = 24;  // RT_MANIFEST
constexpr char assembly_v1[] = "urn:schemas-microsoft-com:asm.v1";
constexpr char assembly_v3[] = "urn:schemas-microsoft-com:asm.v3";
constexpr char windows_settings_2016[] = "http://schemas.microsoft.com/SMI/2016/WindowsSettings";

// The elements of the document named `name` in the namespace `space`.
void find_elements(xmlNode* node, const char* space, const char* name, std::vector<xmlNode*>& found) {
  // The loop goes along the siblings and the recursion goes down, so matches are added in document
  // order and a null node ends each branch. Namespaces are compared by their URI, so the prefix
  // the manifest uses makes no difference; an element without a namespace never matches.
  for (; node != nullptr; node = node->next) {
    if (node->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0 &&
        node->ns != nullptr && std::strcmp(reinterpret_cast<const char*>(node->ns->href), space) == 0) {
      found.push_back(node);
    }
    find_elements(node->children, space, name, found);
  }
}

std::string attribute(xmlNode* node, const char* name) {
  // libxml2 returns a copy that the caller has to free, so the text is taken over first. "(none)"
  // keeps a missing attribute apart from an empty one in the failure message.
  xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  const std::string text = value != nullptr ? reinterpret_cast<const char*>(value) : "(none)";
  xmlFree(value);
  return text;
}

std::string content(xmlNode* node) {
  xmlChar* value = xmlNodeGetContent(node);
  const std::string text = value != nullptr ? reinterpret_cast<const char*>(value) : "";
  xmlFree(value);
  return text;
}

// The manifest is well-formed XML whose run level is the one asked for,
// with no UI access and long paths on; Windows reads the same through an
// activation context.
TEST(WindowsReads, TheManifestAsAnXmlParserAndTheActivationContextReadIt) {
  // Each execution level appears once, with the number Windows gives it. The first case passes no
  // option and so fixes the default, requireAdministrator.
  const struct {
    std::vector<std::string> options;
    const char* level;
    const char* run_level;  // ACTCTX_REQUESTED_RUN_LEVEL
  } cases[] = {
      {{}, "requireAdministrator", "3"},
      {{"--execution-level", "asInvoker"}, "asInvoker", "1"},
      {{"--execution-level", "highestAvailable", "--console"}, "highestAvailable", "2"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.level);
    const application app;
    std::vector<std::string> arguments = app.pack_arguments();
    arguments.insert(arguments.end(), test.options.begin(), test.options.end());
    ASSERT_EQ(run_packer(arguments).status, 0);
    const std::optional<std::string> manifest = pe_image::resource_bytes(read_file(app.output), manifest_type, 1);
    ASSERT_TRUE(manifest.has_value());
    // The flags keep the parser off the network and silent, so a null document is the only sign of
    // malformed XML. The length is passed along, so the bytes need no null at the end.
    xmlDoc* document = xmlReadMemory(manifest->data(), static_cast<int>(manifest->size()), "manifest.xml", nullptr,
                                     XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    ASSERT_NE(document, nullptr) << "not well-formed XML";
    xmlNode* root = xmlDocGetRootElement(document);
    std::vector<xmlNode*> assembly, levels, long_paths;
    find_elements(root, assembly_v1, "assembly", assembly);
    find_elements(root, assembly_v3, "requestedExecutionLevel", levels);
    find_elements(root, windows_settings_2016, "longPathAware", long_paths);
    // The size checks are ASSERTs because the lines after them index element 0, which an empty
    // list doesn't have.
    ASSERT_EQ(assembly.size(), 1u);
    EXPECT_EQ(assembly[0], root);
    EXPECT_EQ(attribute(root, "manifestVersion"), "1.0");
    ASSERT_EQ(levels.size(), 1u);
    EXPECT_EQ(attribute(levels[0], "level"), test.level);
    EXPECT_EQ(attribute(levels[0], "uiAccess"), "false");
    ASSERT_EQ(long_paths.size(), 1u);
    EXPECT_EQ(content(long_paths[0]), "true");
    // The nodes in the three lists belong to the document, so it is freed only after the last look
    // at them.
    xmlFreeDoc(document);

    const command_result shown =
        run_under_wine(windows_build_file("bin/show_run_level.exe"), {windows_path(app.output)}, app.tree.path());
    EXPECT_EQ(shown.status, 0) << shown.error;
    EXPECT_EQ(shown.output, std::string("run level: ") + test.run_level + "\r\nui access: 0\r\nlong path aware: true\r\n");
  }
}

struct loaded_icon {
  unsigned width = 0;
  unsigned height = 0;
  std::string bgra;
};

// The icon of `packed` as Windows loads it for `size` pixels.
loaded_icon icon_as_windows_loads_it(const fs::path& packed, const temporary_tree& tree, unsigned size) {
  const fs::path out = tree / "icon.raw";
  const command_result shown = run_under_wine(windows_build_file("bin/show_icon.exe"),
                                              {windows_path(packed), std::to_string(size), windows_path(out)},
                                              tree.path());
  EXPECT_EQ(shown.status, 0) << shown.error;
  loaded_icon icon;
  // The file starts with the width and height as text, then has one separating byte and the raw
  // pixels. If it can't be opened, the sizes stay 0 and the pixels empty, which the caller's
  // checks catch.
  std::ifstream in(out, std::ios::binary);
  in >> icon.width >> icon.height;
  // Drops exactly one byte. Skipping all white space here would also swallow first pixels whose
  // values happen to be those of blanks or line ends.
  in.get();
  icon.bgra.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return icon;
}

// The pixels where the two differ, as "x,y" with both values, at most a
// few; empty when they are the same.
std::string differences(const std::vector<unsigned char>& rgba, const std::string& bgra) {
  // bgra has to be at least as long as rgba, which the caller asserts first. A pixel is told by
  // its index, counted row by row: in an image 256 wide, 257 is column 1 of row 1.
  std::string told;
  int shown = 0;
  for (size_t pixel = 0; pixel < rgba.size() / 4 && shown < 5; ++pixel) {
    const unsigned char* expected = &rgba[4 * pixel];
    const auto* got = reinterpret_cast<const unsigned char*>(&bgra[4 * pixel]);
    // Blue and red change places between the two orders: byte 0 of BGRA is compared with byte 2 of
    // RGBA. The message turns the loaded pixel back to RGBA so that both read alike.
    if (got[0] != expected[2] || got[1] != expected[1] || got[2] != expected[0] || got[3] != expected[3]) {
      told += "pixel " + std::to_string(pixel) + ": RGBA " + std::to_string(expected[0]) + " " +
              std::to_string(expected[1]) + " " + std::to_string(expected[2]) + " " + std::to_string(expected[3]) +
              " shown as " + std::to_string(got[2]) + " " + std::to_string(got[1]) + " " + std::to_string(got[0]) +
              " " + std::to_string(got[3]) + "\n";
      ++shown;
    }
  }
  return told;
}

// The icon packed from a PNG, and the built-in one, come out of Windows'
// icon loading with every pixel as the image has it.
TEST(WindowsReads, TheIconAsWindowsLoadsItIsTheImagePacked) {
  const application app;
  std::vector<unsigned char> rgba(256 * 256 * 4);
  for (size_t pixel = 0; pixel < 256 * 256; ++pixel) {
    // Red is the column and green the row, so no two pixels are equal and a flipped or shifted
    // image shows. Alpha runs from 56 to 255 and is never 0, where a colour could be lost
    // unnoticed. Pixel 300, for example, is 44, 1, 52, 155.
    rgba[4 * pixel] = static_cast<unsigned char>(pixel % 256);
    rgba[4 * pixel + 1] = static_cast<unsigned char>(pixel / 256);
    rgba[4 * pixel + 2] = static_cast<unsigned char>((pixel * 7) % 256);
    rgba[4 * pixel + 3] = static_cast<unsigned char>(255 - pixel % 200);
  }
  const fs::path icon = app.tree / "icon.png";
  write_png(icon, 256, 256, rgba);
  const fs::path default_icon = fs::path(FELDRO_SOURCE_DIR) / "art/default-icon.png";
  const struct {
    const char* name;
    std::vector<std::string> options;
    fs::path image;
  } cases[] = {{"--icon with a PNG", {"--icon", icon.string()}, icon}, {"the built-in icon", {}, default_icon}};
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    std::vector<std::string> arguments = app.pack_arguments();
    arguments.insert(arguments.end(), test.options.begin(), test.options.end());
    ASSERT_EQ(run_packer(arguments).status, 0);
    const rgba_image expected = read_png(test.image);
    const loaded_icon shown = icon_as_windows_loads_it(app.output, app.tree, 256);
    // Equal sizes are asserted before the comparison, which indexes both buffers by the same pixel
    // number.
    ASSERT_EQ(shown.width, expected.width);
    ASSERT_EQ(shown.height, expected.height);
    ASSERT_EQ(shown.bgra.size(), expected.rgba.size());
    EXPECT_EQ(differences(expected.rgba, shown.bgra), "");
  }
}

}  // namespace
