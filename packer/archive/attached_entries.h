#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "packer/io/byte_source.h"
#include "packer/packer_error.h"
#include "packer/pe/resource_lookup.h"

// Told of each entry of an attached data stream as it is decoded: its name
// and size, then its content in pieces (none for size 0), then its end.
// Each does nothing unless overridden, so a visitor implements only what it
// needs; a plain entry_visitor reads the stream for its summary alone.
class entry_visitor {
 public:
  virtual ~entry_visitor() = default;
  virtual void begin_entry(std::u16string_view /*name*/, std::uint64_t /*size*/) {}
  virtual void content(const unsigned char* /*data*/, size_t /*size*/) {}
  virtual void end_entry() {}
};

struct attached_summary {
  std::uint64_t attached_size = 0;  // the resource, header to count
  std::uint64_t stream_size = 0;    // the decoded entry stream
  std::uint64_t content_size = 0;   // the entries' content alone
  std::uint64_t entry_count = 0;
  std::uint64_t stream_digest = 0;  // XXH64 of the entry stream, its terminator included
};

// Decodes the attached data at `where` in `file` and hands every entry to
// `visitor`, with bounded memory whatever the sizes. Anything the launcher
// would not accept, or that no packer writes, throws a packer_error.
attached_summary read_attached_entries(const byte_source& file, pe::resource_location where,
                                       entry_visitor& visitor);
