/*
 * Builds a version resource as a tree of nodes in memory and then writes it out depth first. The
 * numeric version fills both the file and the product version, in the fixed information as well as
 * in the strings, so the two forms agree. Nodes hold their children by value, so a node has to be
 * complete before it is put into its parent. Padding is counted from the start of the output
 * vector, which therefore has to begin with the root.
 */
#include "packer/resources/version_block.h"

#include "packer/io/byte_sink.h"
#include "packer/resources/version_block_format.h"

namespace {

using namespace version_block_format;

constexpr std::uint32_t fixed_info_structure_version = 0x00010000;
constexpr std::uint32_t file_flags_mask = 0x3F;  // VS_FFI_FILEFLAGSMASK
constexpr std::uint32_t vos_nt_windows32 = 0x00040004;
constexpr std::uint32_t vft_app = 1;
constexpr std::uint16_t english_united_states = 0x0409;
constexpr std::uint16_t code_page_unicode = 1200;

void align_to_4(std::vector<unsigned char>& out) {
  while (out.size() % 4 != 0) {
    out.push_back(0);
  }
}

void put_text(std::vector<unsigned char>& out, const std::u16string& text) {
  for (char16_t unit : text) {
    put_u16(out, unit);
  }
  put_u16(out, 0);
}

// One node of the version tree: wLength, wValueLength, wType, the key, the
// value and the children, each starting on a 4-byte boundary. wLength covers
// the node and its children, not the padding after it.
struct version_node {
  std::u16string key;
  std::uint16_t type = binary_value;
  std::vector<unsigned char> value;
  std::uint16_t value_length = 0;  // bytes for binary values, units for text
  std::vector<version_node> children;
};

void put_node(std::vector<unsigned char>& out, const version_node& node) {
  // Padding goes in before `start` is taken, so it counts towards the parent's length but not
  // towards this node's or the preceding sibling's.
  align_to_4(out);
  const size_t start = out.size();
  put_u16(out, 0);  // wLength, set below
  put_u16(out, node.value_length);
  put_u16(out, node.type);
  put_text(out, node.key);
  align_to_4(out);
  out.insert(out.end(), node.value.begin(), node.value.end());
  for (const version_node& child : node.children) {
    put_node(out, child);
  }
  set_u16(out, start, static_cast<std::uint16_t>(out.size() - start));
}

version_node string_node(const std::u16string& key, const std::u16string& text) {
  version_node node{key, text_value, {}, static_cast<std::uint16_t>(text.size() + 1), {}};
  put_text(node.value, text);
  return node;
}

std::uint32_t high_part(const std::array<std::uint16_t, 4>& version) {
  return std::uint32_t{version[0]} << 16 | version[1];
}

std::uint32_t low_part(const std::array<std::uint16_t, 4>& version) {
  return std::uint32_t{version[2]} << 16 | version[3];
}

}  // namespace

std::u16string version_string(const std::array<std::uint16_t, 4>& version) {
  std::u16string text;
  for (size_t index = 0; index < version.size(); ++index) {
    if (index > 0) {
      text += u'.';
    }
    for (char digit : std::to_string(version[index])) {
      text += static_cast<char16_t>(digit);
    }
  }
  return text;
}

std::vector<unsigned char> make_version_block(const version_texts& texts) {
  const std::u16string version = version_string(texts.version);

  version_node root{u"VS_VERSION_INFO", binary_value, {}, fixed_info_size, {}};
  // The order of these thirteen 32-bit values is the structure's layout: together they make the 52
  // bytes of fixed_info_size, and the reader finds both versions by their offsets.
  std::vector<unsigned char>& fixed = root.value;  // VS_FIXEDFILEINFO
  put_u32(fixed, fixed_info_signature);
  put_u32(fixed, fixed_info_structure_version);
  put_u32(fixed, high_part(texts.version));  // file version, at file_version_offset
  put_u32(fixed, low_part(texts.version));
  put_u32(fixed, high_part(texts.version));  // product version
  put_u32(fixed, low_part(texts.version));
  put_u32(fixed, file_flags_mask);
  put_u32(fixed, 0);  // no file flags
  put_u32(fixed, vos_nt_windows32);
  put_u32(fixed, vft_app);
  put_u32(fixed, 0);  // subtype
  put_u32(fixed, 0);  // date
  put_u32(fixed, 0);

  // The key spells the language and code page in hexadecimal, 0x0409 and 0x04B0 (1200). The
  // Translation value below holds the same pair as numbers, and the two have to change together.
  version_node table{u"040904B0", text_value, {}, 0, {}};
  table.children = {
      string_node(u"CompanyName", texts.company),
      string_node(u"FileDescription", texts.description),
      string_node(u"FileVersion", version),
      string_node(u"OriginalFilename", texts.original_filename),
      string_node(u"ProductName", texts.product),
      string_node(u"ProductVersion", version),
  };
  version_node strings{u"StringFileInfo", text_value, {}, 0, {table}};

  version_node translation{u"Translation", binary_value, {}, 4, {}};
  put_u16(translation.value, english_united_states);
  put_u16(translation.value, code_page_unicode);
  version_node variables{u"VarFileInfo", text_value, {}, 0, {translation}};

  root.children = {strings, variables};
  std::vector<unsigned char> block;
  put_node(block, root);
  return block;
}
