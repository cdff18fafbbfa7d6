/*
 * Decodes an entry's name and size from the attached data, low byte first. Both advance the same
 * reader, so the size must be read straight after the name.
 */
#include "attached/entry_stream.h"

#include "base/report.h"

void read_entry_name(attached_reader& reader, entry_name_text& name) {
  for (size_t length = 0;; ++length) {
    unsigned char bytes[attached_format::name_unit_size];
    read_attached_data(reader, bytes, sizeof bytes);
    const wchar_t unit = static_cast<wchar_t>(bytes[0] | bytes[1] << 8);
    // The last place is kept for the 0: a capacity of 4 would take 3 units.
    if (unit != 0 && length + 1 >= attached_format::name_capacity) {
      fail_text_does_not_fit();
    }
    name[length] = unit;
    if (unit == 0) {
      return;
    }
  }
}

std::uint64_t read_entry_size(attached_reader& reader) {
  unsigned char bytes[attached_format::size_field_size];
  read_attached_data(reader, bytes, sizeof bytes);
  std::uint64_t size = 0;
  for (size_t index = sizeof bytes; index-- > 0;) {
    size = size << 8 | bytes[index];
  }
  return size;
}
