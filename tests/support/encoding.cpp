/*
 * Builds each format as a byte vector by appending. The put functions write integers low byte
 * first whatever the host's byte order, and the larger builders are made of them. entry_stream
 * joins what entry_bytes gives and closes the list; attached_resource takes finished frames and
 * puts header, tail and count around them. No state is kept between calls, so a test can damage
 * one piece before handing it to the next builder.
 */
#include "tests/support/encoding.h"

#include <zstd.h>

#include <iterator>
#include <stdexcept>

#include "attached/format.h"
#include "cache/record_format.h"

namespace encoding {

void put_u16(bytes& out, std::uint16_t value) {
  out.push_back(static_cast<unsigned char>(value));
  out.push_back(static_cast<unsigned char>(value >> 8));
}

// 0x184D2A50 is appended as 50 2A 4D 18.
void put_u32(bytes& out, std::uint32_t value) {
  for (int index = 0; index < 4; ++index) {
    out.push_back(static_cast<unsigned char>(value >> (8 * index)));
  }
}

void put_u64(bytes& out, std::uint64_t value) {
  for (int index = 0; index < 8; ++index) {
    out.push_back(static_cast<unsigned char>(value >> (8 * index)));
  }
}

bytes entry_bytes(const stream_entry& entry) {
  bytes out;
  for (char16_t unit : entry.name) {
    put_u16(out, unit);
  }
  // The name carries no length, so this zero unit is what ends it.
  put_u16(out, 0);
  // A declared size changes this field alone: 5 declared for 3 bytes of content still appends 3
  // bytes.
  put_u64(out, entry.declared_size.value_or(entry.content.size()));
  out.insert(out.end(), entry.content.begin(), entry.content.end());
  return out;
}

bytes entry_stream(const std::vector<stream_entry>& entries) {
  bytes stream;
  for (const stream_entry& entry : entries) {
    const bytes one = entry_bytes(entry);
    stream.insert(stream.end(), one.begin(), one.end());
  }
  put_u16(stream, 0);
  return stream;
}

bytes zstd_frame(const bytes& content, unsigned char window_descriptor) {
  ZSTD_CCtx* context = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, 1);
  // Without a content size in its header a zstd frame must carry a window descriptor, the byte
  // replaced below.
  ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, 0);
  ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 0);
  bytes frame(ZSTD_compressBound(content.size()) + 64);
  const size_t size = ZSTD_compress2(context, frame.data(), frame.size(), content.data(), content.size());
  ZSTD_freeCCtx(context);
  // The shared offset counts from the start of the attached data, so the header's length comes off
  // to index the bare frame.
  constexpr size_t descriptor = attached_format::window_descriptor_offset - attached_format::header_size;
  // An error code is a very large size_t that the length comparison would let through, hence
  // ZSTD_isError first.
  if (ZSTD_isError(size) || size <= descriptor || frame[descriptor - 1] != attached_format::frame_header_descriptor) {
    throw std::runtime_error("zstd did not write the expected frame header");
  }
  frame.resize(size);
  // zstd wrote the smallest window the content needs; any larger one that
  // the decoder accepts describes the same blocks.
  frame[descriptor] = window_descriptor;
  return frame;
}

bytes zstd_frame(const bytes& content) {
  return zstd_frame(content, attached_format::window_descriptor);
}

bytes skippable_frame(const bytes& content) {
  constexpr std::uint32_t skippable_magic = 0x184D2A50;
  bytes frame;
  put_u32(frame, skippable_magic);
  put_u32(frame, static_cast<std::uint32_t>(content.size()));
  frame.insert(frame.end(), content.begin(), content.end());
  return frame;
}

bytes attached_resource(const bytes& frames, const bytes& tail) {
  bytes resource;
  resource.reserve(attached_format::header_size + frames.size() + tail.size() + attached_format::count_size);
  for (const char unit : attached_format::header) {
    resource.push_back(static_cast<unsigned char>(unit));
  }
  resource.insert(resource.end(), frames.begin(), frames.end());
  resource.insert(resource.end(), tail.begin(), tail.end());
  // The count covers what precedes it and not its own eight bytes: 100 bytes here give the value
  // 100 and a result of 108.
  put_u64(resource, resource.size());
  return resource;
}

bytes completion_record(const std::u16string& build_id, const std::vector<record_entry>& entries,
                        std::optional<std::uint64_t> count) {
  bytes record(std::begin(cache_record::magic), std::end(cache_record::magic));
  // Neither a length nor a terminator is written for the build id, so a reader has to know its
  // length.
  for (char16_t unit : build_id) {
    put_u16(record, unit);
  }
  put_u64(record, count.value_or(entries.size()));
  for (const record_entry& entry : entries) {
    // Counts UTF-16 units, not bytes, and has room for at most 65535.
    put_u16(record, static_cast<std::uint16_t>(entry.name.size()));
    for (char16_t unit : entry.name) {
      put_u16(record, unit);
    }
    put_u64(record, entry.size);
  }
  return record;
}

}  // namespace encoding
