#include <gtest/gtest.h>

#include <zstd.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "packer/archive/attached_data_writer.h"
#include "packer/io/byte_sink.h"
#include "tests/support/encoding.h"
#include "tests/support/random_bytes.h"

namespace {

using bytes = std::vector<unsigned char>;

struct entry {
  std::u16string name;
  std::string content;
};

bytes attached_data(const std::vector<entry>& entries, compression_settings settings = {3, 1}) {
  memory_sink sink;
  attached_data_writer writer(sink, settings);
  for (const entry& item : entries) {
    writer.begin_entry(item.name, item.content.size());
    // In pieces, as the packer feeds files.
    for (size_t offset = 0; offset < item.content.size(); offset += 70000) {
      const size_t piece = std::min<size_t>(70000, item.content.size() - offset);
      writer.add_content(item.content.data() + offset, piece);
    }
  }
  writer.finish();
  EXPECT_EQ(writer.bytes_written(), sink.bytes().size());
  return sink.bytes();
}

std::uint64_t u64_at(const bytes& data, size_t offset) {
  std::uint64_t value = 0;
  for (size_t index = 8; index-- > 0;) {
    value = value << 8 | data.at(offset + index);
  }
  return value;
}

// The frame of the attached data, decoded by a decoder with default limits,
// as the launcher's: one frame, and nothing but the tail after it.
bytes decoded_frame(const bytes& data) {
  const unsigned char* frame = data.data() + 3;
  const size_t frame_size = ZSTD_findFrameCompressedSize(frame, data.size() - 3);
  EXPECT_FALSE(ZSTD_isError(frame_size));
  EXPECT_EQ(3 + frame_size + 3 + 8, data.size()) << "one frame, three zero bytes, the count";
  ZSTD_DCtx* decoder = ZSTD_createDCtx();
  bytes decoded;
  bytes window(ZSTD_DStreamOutSize());
  ZSTD_inBuffer input = {frame, frame_size, 0};
  for (;;) {
    ZSTD_outBuffer output = {window.data(), window.size(), 0};
    const size_t left = ZSTD_decompressStream(decoder, &output, &input);
    if (ZSTD_isError(left)) {
      ADD_FAILURE() << ZSTD_getErrorName(left);
      break;
    }
    decoded.insert(decoded.end(), window.begin(), window.begin() + static_cast<std::ptrdiff_t>(output.pos));
    if (left == 0) {
      break;
    }
    if (output.pos == 0 && input.pos == input.size) {
      ADD_FAILURE() << "the frame is cut short";
      break;
    }
  }
  ZSTD_freeDCtx(decoder);
  return decoded;
}

TEST(AttachedDataWriter, WorkedExampleComesOutByteForByte) {
  const bytes data = attached_data({{u"a.txt", "abc"}});
  const bytes expected = {0x61, 0x00, 0x2E, 0x00, 0x74, 0x00, 0x78, 0x00, 0x74, 0x00, 0x00, 0x00, 0x03,
                          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x61, 0x62, 0x63, 0x00, 0x00};
  EXPECT_EQ(decoded_frame(data), expected);
}

TEST(AttachedDataWriter, HeaderFrameDescriptorsZeroFillAndCount) {
  const bytes data = attached_data({{u"a.txt", "abc"}});
  ASSERT_GT(data.size(), 20u);
  EXPECT_EQ(bytes(data.begin(), data.begin() + 3), (bytes{'Q', 'M', 'Y'}));
  EXPECT_EQ(bytes(data.begin() + 3, data.begin() + 7), (bytes{0x28, 0xB5, 0x2F, 0xFD}));
  EXPECT_EQ(data[7], 0x00) << "no content size, no checksum, no dictionary, not single-segment";
  EXPECT_EQ(data[8], 0x88) << "a window of 2^27 bytes";
  const size_t count_offset = data.size() - 8;
  EXPECT_EQ(bytes(data.begin() + count_offset - 3, data.begin() + count_offset), (bytes{0, 0, 0}));
  EXPECT_EQ(u64_at(data, count_offset), count_offset);
}

TEST(AttachedDataWriter, NoEntriesIsTheTerminatorAlone) {
  EXPECT_EQ(decoded_frame(attached_data({})), (bytes{0, 0}));
}


// The same entries through the tests' own encoder.
bytes entry_stream(const std::vector<entry>& entries) {
  std::vector<encoding::stream_entry> encoded;
  for (const entry& item : entries) {
    encoded.push_back({item.name, item.content});
  }
  return encoding::entry_stream(encoded);
}

// The frame declares the largest window whatever the level uses, and holds
// the stream; compressing on the calling thread alone gives the same.
TEST(AttachedDataWriter, EveryLevelDeclaresTheLargestWindowAndHoldsTheStream) {
  const std::vector<entry> entries = {
      {u"program.exe", random_bytes(300'000, 1, 13)},
      {u"empty", ""},
      {u"lib\\\u00e9\U0001F600.dll", random_bytes(20'000, 2, 13)},
  };
  const bytes expected = entry_stream(entries);
  for (const int workers : {1, 0}) {
    for (const int level : {1, 9, 19}) {
      SCOPED_TRACE("level " + std::to_string(level) + ", " + std::to_string(workers) + " workers");
      const bytes data = attached_data(entries, {level, workers});
      EXPECT_EQ(data[8], 0x88);
      EXPECT_EQ(decoded_frame(data), expected);
    }
  }
}

// Where the input is cut into several jobs, the bytes do not depend on how
// many workers compress them, at a fast level and at the slowest (jobs of
// 512 KiB here, zstd's smallest, so that a small input makes several).
TEST(AttachedDataWriter, TheSameInputGivesTheSameBytesForAnyWorkerCount) {
  const std::vector<entry> entries = {{u"program.exe", random_bytes(2'000'000, 1, 13)},
                                      {u"data.bin", random_bytes(700'000, 2, 200)}};
  constexpr size_t job = 512 << 10;
  for (const int level : {1, 19}) {
    SCOPED_TRACE("level " + std::to_string(level));
    const bytes one = attached_data(entries, {level, 1, job});
    EXPECT_EQ(decoded_frame(one), entry_stream(entries));
    for (const int workers : {2, 4}) {
      EXPECT_TRUE(attached_data(entries, {level, workers, job}) == one) << workers << " workers";
    }
    // Jobs cut elsewhere make another frame (at level 19 each job reads the
    // whole window first, so an input this small comes out alike).
    if (level == 1) {
      EXPECT_FALSE(attached_data(entries, {level, 1, 2 * job}) == one) << "another job size, the same frame";
    }
  }
}

TEST(AttachedDataWriter, ContentMustMatchTheSizeGiven) {
  memory_sink sink;
  attached_data_writer writer(sink, {3, 1});
  writer.begin_entry(u"a", 2);
  writer.add_content("x", 1);
  EXPECT_THROW(writer.add_content("yz", 2), std::logic_error);
  EXPECT_THROW(writer.begin_entry(u"b", 0), std::logic_error);
  EXPECT_THROW(writer.finish(), std::logic_error);
}

}  // namespace
