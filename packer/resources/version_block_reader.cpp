/*
 * Parses a version block into its fixed versions and the strings of its string table. Nodes are
 * read from the root down, and a child has to end within its parent, so damaged lengths end in an
 * exception and not in a read of a neighbour's bytes. Offsets count from the start of the block,
 * which is what the 4-byte alignment refers to. A root without recognisable fixed information
 * still yields its strings.
 */
#include <string_view>

#include "packer/io/byte_source.h"
#include "packer/packer_error.h"
#include "packer/resources/version_block.h"
#include "packer/resources/version_block_format.h"

namespace {

using namespace version_block_format;

// The version tree has three levels below its root; a deeper one is not a
// version block, and stopping there bounds the recursion.
constexpr int deepest_level = 3;

constexpr char what[] = "version block";

std::uint64_t align_to_4(std::uint64_t offset) {
  return (offset + 3) & ~std::uint64_t{3};
}

// One node: wLength, wValueLength, wType, the key, the value, the children.
// Every offset is checked against the node's parent by the byte source and
// against the node's own length here.
struct version_node {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  std::uint16_t value_length = 0;
  std::uint16_t type = 0;
  std::u16string key;
  std::uint64_t value_start = 0;
  std::uint64_t children_start = 0;
};

version_node read_node(const byte_source& block, std::uint64_t start, std::uint64_t limit) {
  version_node node;
  node.start = start;
  const std::uint16_t length = block.u16(start, what);
  node.end = start + length;
  // Six bytes are the three leading fields, so a smaller length cannot be a node; refusing it also
  // guarantees that the walk over siblings moves forward.
  if (length < 6 || node.end > limit) {
    throw packer_error("the version block's node lengths do not fit together");
  }
  node.value_length = block.u16(start + 2, what);
  node.type = block.u16(start + 4, what);
  std::uint64_t at = start + 6;
  for (;; at += 2) {
    // Tested before the read, so an unterminated key cannot run on into the next node.
    if (at + 2 > node.end) {
      throw packer_error("a key of the version block is not terminated");
    }
    const char16_t unit = block.u16(at, what);
    if (unit == 0) {
      break;
    }
    node.key += unit;
  }
  node.value_start = align_to_4(at + 2);
  // A text's length counts UTF-16 units, so 8 means 16 bytes; a binary value's length is already
  // in bytes.
  const std::uint64_t value_bytes = node.type == text_value ? node.value_length * 2ull : node.value_length;
  // This may lie past the node's end when the value ends unaligned and no child follows;
  // for_each_child then finds no room for a header and visits nothing.
  node.children_start = align_to_4(node.value_start + value_bytes);
  if (node.value_start + value_bytes > node.end) {
    throw packer_error("a value of the version block runs past its node");
  }
  return node;
}

// Stops at the first zero or at the declared length, whichever comes first, so a text without a
// terminator is still read.
std::u16string read_text_value(const byte_source& block, const version_node& node) {
  std::u16string text;
  for (std::uint64_t at = node.value_start; at + 2 <= node.value_start + node.value_length * 2ull; at += 2) {
    const char16_t unit = block.u16(at, what);
    if (unit == 0) {
      break;
    }
    text += unit;
  }
  return text;
}

std::array<std::uint16_t, 4> version_from(std::uint32_t high, std::uint32_t low) {
  return {static_cast<std::uint16_t>(high >> 16), static_cast<std::uint16_t>(high),
          static_cast<std::uint16_t>(low >> 16), static_cast<std::uint16_t>(low)};
}

template <typename Visit>
void for_each_child(const byte_source& block, const version_node& node, Visit visit) {
  // Fewer than six bytes left over cannot hold a node and are ignored as padding.
  for (std::uint64_t at = node.children_start; at + 6 <= node.end;) {
    const version_node child = read_node(block, at, node.end);
    visit(child);
    at = align_to_4(child.end);
  }
}

void read_strings(const byte_source& block, const version_node& node, int level, version_information& out) {
  if (level > deepest_level) {
    return;
  }
  for_each_child(block, node, [&](const version_node& child) {
    // Level 1 looks for StringFileInfo, level 2 enters string tables until one has given strings,
    // and level 3 takes the key and text pairs. Later tables, such as other languages, are thereby
    // passed over.
    if (level == deepest_level) {
      out.strings.emplace_back(child.key, read_text_value(block, child));
    } else if (level == 1 ? child.key == u"StringFileInfo" : out.strings.empty()) {
      read_strings(block, child, level + 1, out);
    }
  });
}

}  // namespace

version_information read_version_block(std::span<const unsigned char> bytes) {
  const memory_source block(bytes);
  const version_node root = read_node(block, 0, bytes.size());
  if (root.key != u"VS_VERSION_INFO") {
    throw packer_error("the version block does not start with VS_VERSION_INFO");
  }
  version_information out;
  // The length is tested first, so the version fields read below lie inside the root's value.
  if (root.value_length >= fixed_info_size && block.u32(root.value_start, what) == fixed_info_signature) {
    const std::uint64_t fixed = root.value_start;
    out.file_version =
        version_from(block.u32(fixed + file_version_offset, what), block.u32(fixed + file_version_offset + 4, what));
    out.product_version = version_from(block.u32(fixed + product_version_offset, what),
                                       block.u32(fixed + product_version_offset + 4, what));
  }
  read_strings(block, root, 1, out);
  return out;
}

