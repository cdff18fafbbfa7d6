/*
 * Builds the resource section in memory up to where the streamed resource's bytes begin. A first
 * pass sorts the resources by type and identifier and works out every size and offset; a second
 * appends the bytes in the same order, so each table lands where the entries pointing to it say.
 * The streamed resource takes part as a null item, and its size stays 0 until the caller fills it
 * in.
 */
#include "packer/pe/resource_section.h"

#include <map>

#include "packer/io/byte_sink.h"
#include "packer/pe/resource_directory.h"

namespace {

using namespace resource_directory;

constexpr size_t data_alignment = 8;

// Appends the 16 bytes of table_size; the caller must append exactly `id_entries` entries right
// after.
void put_directory(std::vector<unsigned char>& out, size_t id_entries) {
  put_u32(out, 0);  // characteristics
  put_u32(out, 0);  // time stamp: none, so that the output is reproducible
  put_u16(out, 0);  // version
  put_u16(out, 0);
  put_u16(out, 0);  // named entries
  put_u16(out, static_cast<std::uint16_t>(id_entries));
}

// `size` must not be below the current size, or resize would cut bytes off.
void pad_to(std::vector<unsigned char>& out, size_t size) {
  out.resize(size, 0);
}

// Rounds up to a multiple: with alignment 8, 13 becomes 16 and 16 stays 16.
size_t align_up(size_t value, size_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

// A resource in tree order, with where its data goes in the section.
struct placed_resource {
  const resource_item* item;  // null for the streamed one
  // Stays 0 for the streamed one, which is placed by streamed_offset.
  size_t data_offset;
};

}  // namespace

resource_section_head make_resource_section_head(const std::vector<resource_item>& items,
                                                 std::uint16_t streamed_type, std::uint16_t streamed_id,
                                                 std::uint32_t section_rva) {
  // Ordered maps give the ascending order the tables need; the pointers refer into `items`, so
  // nothing is copied before the data is written.
  std::map<std::uint16_t, std::map<std::uint16_t, const resource_item*>> tree;
  for (const resource_item& item : items) {
    // Of two items with the same type and identifier, the later one is kept.
    tree[item.type][item.id] = &item;
  }
  // Set last, so the streamed resource replaces an item of the same type and identifier.
  tree[streamed_type][streamed_id] = nullptr;

  size_t resources = 0;
  size_t name_directories_size = 0;
  for (const auto& [type, names] : tree) {
    name_directories_size += table_size + names.size() * entry_size;
    resources += names.size();
  }
  // With one item and the streamed resource under another type, the root takes 16 + 2 * 8 = 32
  // bytes and the name directories 2 * 24 = 48, so the language directories start at 80, the data
  // entries at 128 and the data at 160.
  const size_t root_size = table_size + tree.size() * entry_size;
  const size_t language_directories_start = root_size + name_directories_size;
  const size_t data_entries_start = language_directories_start + resources * (table_size + entry_size);

  std::vector<placed_resource> placed;
  size_t data_end = data_entries_start + resources * data_entry_size;
  for (const auto& [type, names] : tree) {
    for (const auto& [id, item] : names) {
      placed.push_back({item, 0});
      if (item != nullptr) {
        placed.back().data_offset = align_up(data_end, data_alignment);
        data_end = placed.back().data_offset + item->data.size();
      }
    }
  }
  const size_t streamed_offset = align_up(data_end, data_alignment);

  resource_section_head head;
  std::vector<unsigned char>& out = head.bytes;
  put_directory(out, tree.size());
  size_t name_directory = root_size;
  for (const auto& [type, names] : tree) {
    put_u32(out, type);
    put_u32(out, subdirectory_flag | static_cast<std::uint32_t>(name_directory));
    name_directory += table_size + names.size() * entry_size;
  }
  size_t language_directory = language_directories_start;
  for (const auto& [type, names] : tree) {
    put_directory(out, names.size());
    for (const auto& [id, item] : names) {
      put_u32(out, id);
      put_u32(out, subdirectory_flag | static_cast<std::uint32_t>(language_directory));
      language_directory += table_size + entry_size;
    }
  }
  for (size_t index = 0; index < placed.size(); ++index) {
    put_directory(out, 1);
    put_u32(out, language_neutral);
    // No subdirectory_flag here: the entry leads to a data entry. The index follows `placed`, the
    // order in which the data entries are written below.
    put_u32(out, static_cast<std::uint32_t>(data_entries_start + index * data_entry_size));
  }
  for (const placed_resource& resource : placed) {
    const bool streamed = resource.item == nullptr;
    const size_t offset = streamed ? streamed_offset : resource.data_offset;
    put_u32(out, section_rva + static_cast<std::uint32_t>(offset));
    if (streamed) {
      // Taken just before the size is appended, so it is the offset of that very field.
      head.streamed_size_field = out.size();
    }
    put_u32(out, streamed ? 0 : static_cast<std::uint32_t>(resource.item->data.size()));
    put_u32(out, 0);  // code page
    put_u32(out, 0);
  }
  for (const placed_resource& resource : placed) {
    if (resource.item != nullptr) {
      pad_to(out, resource.data_offset);
      out.insert(out.end(), resource.item->data.begin(), resource.item->data.end());
    }
  }
  // Makes `bytes` end exactly at the offset recorded for the streamed resource, where the caller's
  // bytes continue.
  pad_to(out, streamed_offset);
  return head;
}
