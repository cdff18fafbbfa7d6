#include <gtest/gtest.h>

#include <cstdlib>

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <string>
#include <random>
#include <vector>

#include "tests/support/random_bytes.h"
#include "attached/reader.h"

// zstd's copy of XXH64, the function of the format.
#include <common/xxhash.h>

#include "tests/windows/support/attached_data.h"
#include "tests/windows/support/launcher_contract.h"

namespace {

// The one reader the tests open and close in turn.
attached_reader reader;

constexpr size_t window = decoded_window_size;

bytes pattern(size_t size, unsigned seed) {
  const std::string content = random_bytes(size, seed, 7);
  return bytes(content.begin(), content.end());
}

bytes read(size_t count) {
  bytes out(count);
  read_attached_data(reader, out.data(), count);
  return out;
}

bytes slice(const bytes& content, size_t start, size_t count) {
  return bytes(content.begin() + static_cast<std::ptrdiff_t>(start),
               content.begin() + static_cast<std::ptrdiff_t>(start + count));
}

// The reader reads in place: the resource must outlive the reading.
class Reader : public testing::Test {
 protected:
  void open(const bytes& content, unsigned char window_descriptor = attached_format::window_descriptor) {
    resource_ = attached_resource(zstd_frame(content, window_descriptor));
    open_attached_data_at(reader, resource_.data(), resource_.size());
  }
  void TearDown() override { close_attached_data(reader); }

  bytes resource_;
};

TEST_F(Reader, ReadStraddlingARefillGetsBothWindowsInOrder) {
  const bytes content = pattern(3 * window, 1);
  open(content);
  EXPECT_EQ(read(window - 1), slice(content, 0, window - 1));
  // A 2-byte name unit across the first refill, an 8-byte size across the
  // second, then one read spanning a whole window.
  EXPECT_EQ(read(2), slice(content, window - 1, 2));
  EXPECT_EQ(read(window - 7), slice(content, window + 1, window - 7));
  EXPECT_EQ(read(8), slice(content, 2 * window - 6, 8));
  EXPECT_EQ(read(window - 2), slice(content, 2 * window + 2, window - 2));
}

TEST_F(Reader, ReadsOfAnySizeGiveTheStreamInOrder) {
  const bytes content = pattern(5 * window + 12345, 2);
  open(content);
  std::mt19937 random(3);
  for (size_t position = 0; position < content.size();) {
    const size_t count = std::min<size_t>(random() % 70000, content.size() - position);
    ASSERT_EQ(read(count), slice(content, position, count)) << "at " << position;
    position += count;
  }
}

// Highly compressible content: one decoder call fills the window and keeps
// the rest, with no input left to show that more is coming.
TEST_F(Reader, DecodedBytesBeyondAFullWindowAreStillDelivered) {
  const bytes content(8 * window + 5, 0);
  open(content);
  EXPECT_EQ(read(content.size()), content);
}

TEST_F(Reader, WindowOf2To27BytesIsAccepted) {
  const bytes content = pattern(1000, 4);
  open(content, 0x88);
  EXPECT_EQ(read(content.size()), content);
}

void read_one_byte() {
  unsigned char byte = 0;
  read_attached_data(reader, &byte, 1);
}

void open_and_read_one_byte(const bytes& resource) {
  open_attached_data_at(reader, resource.data(), resource.size());
  read_one_byte();
}

// A read of nothing does not touch the decoder: even a broken frame goes
// unnoticed until a byte is wanted. Its buffer is null, which a copy would
// fault on, and a decoding failure would end this process before the next
// line.
TEST(ReaderDeathTest, ReadOfNothingNeitherCopiesNorDecodes) {
  bytes resource(attached_format::header, attached_format::header + attached_format::header_size);
  resource.insert(resource.end(), {1, 2, 3, 4, 5, 6});
  open_attached_data_at(reader, resource.data(), resource.size());
  EXPECT_EXIT(
      {
        read_attached_data(reader, nullptr, 0);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EXIT(read_one_byte(), testing::ExitedWithCode(launcher_failed), "");
}

TEST(ReaderDeathTest, ReadingPastTheStreamEndsTheRun) {
  const bytes resource = attached_resource(zstd_frame(bytes(10, 7)));
  open_attached_data_at(reader, resource.data(), resource.size());
  EXPECT_EXIT(read(11), testing::ExitedWithCode(launcher_failed), "");
}

TEST(ReaderDeathTest, WindowAboveTheDecoderLimitEndsTheRun) {
  EXPECT_EXIT(open_and_read_one_byte(attached_resource(zstd_frame(bytes(10, 7), 0x90))),
              testing::ExitedWithCode(launcher_failed), "");
}

// The digest in the hex digits the packer writes.
std::wstring digest_text(XXH64_hash_t digest) {
  wchar_t text[17];
  swprintf(text, 17, L"%016llx", static_cast<unsigned long long>(digest));
  return text;
}

// The stream handed out must have the digest the block holds: as long as
// the stream is read (its end, where extraction checks, need not be the end
// of what was decoded), whether the decoding thread or the reader hashed
// each window.
TEST(ReaderDigest, IsTakenOverTheBytesHandedOutWhateverTheWindows) {
  ASSERT_EQ(digest_text(XXH64("", 0, 0)), L"ef46db3751d8e999") << "the function of the format";
  struct digest_case {
    size_t size;
    size_t read;
  };
  const digest_case cases[] = {{1, 1}, {window, window}, {5 * window + 12345, 5 * window + 12345},
                               {5 * window + 12345, 3 * window + 7}, {9 * window, 1}};
  for (const digest_case& test : cases) {
    SCOPED_TRACE(std::to_string(test.size) + " bytes, " + std::to_string(test.read) + " read");
    const bytes content = pattern(test.size, 5);
    const bytes resource = attached_resource(zstd_frame(content));
    const std::wstring expected = digest_text(XXH64(content.data(), test.read, 0));
    open_attached_data_at(reader, resource.data(), resource.size(), expected.c_str());
    std::mt19937 random(7);
    for (size_t done = 0; done < test.read;) {
      const size_t count = std::min<size_t>(test.read - done, 1 + random() % 70000);
      read(count);
      done += count;
    }
    check_attached_digest(reader);
    close_attached_data(reader);
  }
}

TEST(ReaderDigestDeathTest, AStreamOtherThanItsDigestEndsTheRunAsUndecodable) {
  const bytes content = pattern(3 * window + 5, 6);
  bytes flipped = content;
  flipped[2 * window + 3] ^= 0x10;
  const bytes resource = attached_resource(zstd_frame(flipped));
  const std::wstring expected = digest_text(XXH64(content.data(), content.size(), 0));
  open_attached_data_at(reader, resource.data(), resource.size(), expected.c_str());
  read(content.size());
  EXPECT_EXIT(check_attached_digest(reader), testing::ExitedWithCode(launcher_failed), "");
  close_attached_data(reader);
}

}  // namespace
