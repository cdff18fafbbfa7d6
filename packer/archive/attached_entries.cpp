#include "packer/archive/attached_entries.h"

#include <zstd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "attached/format.h"
#include "packer/io/xxh64.h"
#include "packer/packer_error.h"

namespace {

constexpr size_t input_chunk_size = 1 << 17;
constexpr char frame_ended_in_entry[] = "the attached data's frame ends inside an entry";

struct context_deleter {
  void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

// Splits the decoded bytes into entries, whatever the piece boundaries.
class entry_stream_parser {
 public:
  explicit entry_stream_parser(entry_visitor& visitor) : visitor_(visitor) {}

  // Takes decoded bytes up to the end of the entries; what follows that is
  // never looked at, as the launcher never reads it.
  void feed(const unsigned char* data, size_t size) {
    const unsigned char* const start = data;
    consume(data, size);
    digest_.update(start, static_cast<size_t>(data - start));
  }

  bool ended() const { return state_ == state::ended; }
  attached_summary summary() const {
    attached_summary summary = summary_;
    summary.stream_digest = digest_.digest();
    return summary;
  }

 private:
  enum class state { name, size, content, ended };

  // Moves `data` past what belongs to the entries.
  void consume(const unsigned char*& data, size_t& size) {
    while (size > 0 && state_ != state::ended) {
      if (state_ == state::content) {
        const size_t piece = static_cast<size_t>(std::min<std::uint64_t>(size, content_left_));
        summary_.stream_size += piece;
        visitor_.content(data, piece);
        data += piece;
        size -= piece;
        content_left_ -= piece;
        if (content_left_ == 0) {
          finish_entry();
        }
        continue;
      }
      pending_[pending_size_++] = *data++;
      --size;
      ++summary_.stream_size;
      if (state_ == state::name && pending_size_ == attached_format::name_unit_size) {
        take_name_unit();
      } else if (state_ == state::size && pending_size_ == attached_format::size_field_size) {
        take_size();
      }
    }
  }

  void take_name_unit() {
    const char16_t unit = static_cast<char16_t>(pending_[0] | pending_[1] << 8);
    pending_size_ = 0;
    if (unit == 0) {
      state_ = name_.empty() ? state::ended : state::size;
      return;
    }
    if (name_.size() + 1 >= attached_format::name_capacity) {
      throw packer_error("the attached data holds a name longer than " +
                         std::to_string(attached_format::name_capacity - 1) + " units");
    }
    name_ += unit;
  }

  void take_size() {
    std::uint64_t size = 0;
    for (size_t index = attached_format::size_field_size; index-- > 0;) {
      size = size << 8 | pending_[index];
    }
    pending_size_ = 0;
    visitor_.begin_entry(name_, size);
    ++summary_.entry_count;
    summary_.content_size += size;
    content_left_ = size;
    state_ = state::content;
    if (size == 0) {
      finish_entry();
    }
  }

  void finish_entry() {
    visitor_.end_entry();
    name_.clear();
    state_ = state::name;
  }

  entry_visitor& visitor_;
  state state_ = state::name;
  unsigned char pending_[attached_format::size_field_size] = {};
  size_t pending_size_ = 0;
  std::u16string name_;
  std::uint64_t content_left_ = 0;
  attached_summary summary_;
  xxh64 digest_;
};

}  // namespace

// Read as the launcher reads it: the header, then the decoder is handed
// the bytes from there to the end of the resource and stops at the end of
// the entries. The zero fill and the count after the frame are never read,
// so a tail the launcher would accept is accepted here too.
attached_summary read_attached_entries(const byte_source& file, pe::resource_location where,
                                       entry_visitor& visitor) {
  using namespace attached_format;
  unsigned char header_bytes[header_size] = {};
  if (where.size >= header_size) {
    file.read(where.offset, header_bytes, sizeof header_bytes, "attached data");
  }
  if (!std::equal(header_bytes, header_bytes + header_size, header)) {
    throw packer_error("the attached data does not start with its header");
  }

  // The decoder is held to the window the launcher decodes with, so a
  // hostile frame cannot make it allocate more.
  const std::unique_ptr<ZSTD_DCtx, context_deleter> context(ZSTD_createDCtx());
  if (!context || ZSTD_isError(ZSTD_DCtx_setParameter(context.get(), ZSTD_d_windowLogMax, window_log))) {
    throw packer_error("zstd cannot allocate its decompression context");
  }
  entry_stream_parser parser(visitor);
  std::vector<unsigned char> input(input_chunk_size);
  std::vector<unsigned char> output(ZSTD_DStreamOutSize());
  const std::uint64_t end = where.offset + where.size;
  std::uint64_t position = where.offset + header_size;
  // Decoded as the launcher's decoder goes: past the end of a frame it
  // takes what follows as the next frame (a skippable frame is passed
  // over), so every entry the launcher would write is shown.
  size_t frame_left = 1;
  while (!parser.ended()) {
    if (position == end) {
      throw packer_error(frame_left == 0 ? frame_ended_in_entry : "the attached data ends inside its frame");
    }
    const size_t count = static_cast<size_t>(std::min<std::uint64_t>(input.size(), end - position));
    file.read(position, input.data(), count, "attached data");
    ZSTD_inBuffer in = {input.data(), count, 0};
    // A full output buffer may hold back decoded bytes with no input left.
    bool output_full = false;
    while ((in.pos < in.size || output_full) && !parser.ended()) {
      ZSTD_outBuffer out = {output.data(), output.size(), 0};
      const size_t left = ZSTD_decompressStream(context.get(), &out, &in);
      if (ZSTD_isError(left)) {
        // What follows a complete frame is no frame: the entries end inside it.
        throw packer_error(frame_left == 0 ? std::string(frame_ended_in_entry)
                                           : std::string("the attached data's frame cannot be decoded: ") +
                                                 ZSTD_getErrorName(left));
      }
      frame_left = left;
      parser.feed(output.data(), out.pos);
      output_full = out.pos == out.size;
    }
    position += in.pos;
  }
  attached_summary summary = parser.summary();
  summary.attached_size = where.size;
  return summary;
}
