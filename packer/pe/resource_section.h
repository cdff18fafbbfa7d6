#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// The resource section (.rsrc) of the finished executable:
//
//   root directory        one entry per type, by ascending type
//   name directories      one entry per identifier, by ascending identifier
//   language directories  one entry each, language neutral (0)
//   data entries          RVA and size of each resource
//   data                  each resource, 8-byte aligned; the streamed one last
//
// Offsets inside the directories count from the section's start; the data
// entries hold RVAs, so the section's RVA must be known.
struct resource_item {
  std::uint16_t type;
  std::uint16_t id;
  std::vector<unsigned char> data;
};

struct resource_section_head {
  std::vector<unsigned char> bytes;  // the section up to the streamed data
  size_t streamed_size_field;        // offset of the streamed resource's size
};

// `items` are stored whole; the resource `streamed_type`/`streamed_id` comes
// after all of them, its bytes written by the caller right after `bytes`,
// and its size set at `streamed_size_field` once known.
resource_section_head make_resource_section_head(const std::vector<resource_item>& items,
                                                 std::uint16_t streamed_type, std::uint16_t streamed_id,
                                                 std::uint32_t section_rva);
