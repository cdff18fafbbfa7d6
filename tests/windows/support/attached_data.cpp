#include "tests/windows/support/attached_data.h"

#include <zstd.h>

#include <stdexcept>

namespace {

void put_u64(bytes& out, std::uint64_t value) {
  for (int index = 0; index < 8; ++index) {
    out.push_back(static_cast<unsigned char>(value >> (8 * index)));
  }
}

}  // namespace

bytes entry_stream(const std::vector<fixture_entry>& entries) {
  bytes stream;
  for (const fixture_entry& entry : entries) {
    for (wchar_t unit : entry.name) {
      stream.push_back(static_cast<unsigned char>(unit));
      stream.push_back(static_cast<unsigned char>(unit >> 8));
    }
    stream.push_back(0);
    stream.push_back(0);
    put_u64(stream, entry.declared_size.value_or(entry.content.size()));
    stream.insert(stream.end(), entry.content.begin(), entry.content.end());
  }
  stream.push_back(0);
  stream.push_back(0);
  return stream;
}

bytes zstd_frame(const bytes& content, unsigned char window_descriptor) {
  ZSTD_CCtx* context = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, 1);
  ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, 0);
  ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 0);
  bytes frame(ZSTD_compressBound(content.size()) + 64);
  const size_t size = ZSTD_compress2(context, frame.data(), frame.size(), content.data(), content.size());
  ZSTD_freeCCtx(context);
  constexpr size_t descriptor = attached_format::window_descriptor_offset - attached_format::header_size;
  if (ZSTD_isError(size) || size <= descriptor || frame[descriptor - 1] != attached_format::frame_header_descriptor) {
    throw std::runtime_error("zstd did not write the expected frame header");
  }
  frame.resize(size);
  // zstd wrote the smallest window the content needs; any larger one that
  // the decoder accepts describes the same blocks.
  frame[descriptor] = window_descriptor;
  return frame;
}

bytes attached_resource(const bytes& frame, const bytes& tail) {
  bytes resource;
  resource.reserve(3 + frame.size() + tail.size() + 8);
  for (const char unit : attached_format::header) {
    resource.push_back(static_cast<unsigned char>(unit));
  }
  resource.insert(resource.end(), frame.begin(), frame.end());
  resource.insert(resource.end(), tail.begin(), tail.end());
  put_u64(resource, resource.size());
  return resource;
}

bytes attached_data(const std::vector<fixture_entry>& entries) {
  return attached_resource(zstd_frame(entry_stream(entries)));
}
