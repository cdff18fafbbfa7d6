/*
 * Builds attached data from the inside out: the entries become a stream, the stream a zstd frame,
 * the frame a resource. The tests' encoder does the encoding, and the digest hashes the stream
 * before compression.
 */
#include "tests/windows/support/attached_data.h"

#include <cwchar>

// zstd's copy of XXH64, the function of the format.
#include <common/xxhash.h>

#include "tests/support/encoding.h"

namespace {

// Windows' wchar_t is 16 bits wide, so each unit carries over unchanged, unpaired surrogates
// included.
std::u16string utf16(const std::wstring& text) {
  return std::u16string(text.begin(), text.end());
}

}  // namespace

bytes entry_stream(const std::vector<fixture_entry>& entries) {
  std::vector<encoding::stream_entry> encoded;
  for (const fixture_entry& entry : entries) {
    encoded.push_back({utf16(entry.name), entry.content, entry.declared_size});
  }
  return encoding::entry_stream(encoded);
}

bytes zstd_frame(const bytes& content, unsigned char window_descriptor) {
  return encoding::zstd_frame(content, window_descriptor);
}

bytes attached_resource(const bytes& frame, const bytes& tail) {
  return encoding::attached_resource(frame, tail);
}

bytes attached_data(const std::vector<fixture_entry>& entries) {
  return attached_resource(zstd_frame(entry_stream(entries)));
}

std::wstring stream_digest(const std::vector<fixture_entry>& entries) {
  const bytes stream = entry_stream(entries);
  // Sixteen digits and the closing zero. The format pads on the left, so a hash of 0x1f becomes
  // fourteen zeros and "1f".
  wchar_t digest[17];
  std::swprintf(digest, 17, L"%016llx", static_cast<unsigned long long>(XXH64(stream.data(), stream.size(), 0)));
  return digest;
}
