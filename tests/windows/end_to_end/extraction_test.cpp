#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <algorithm>

#include "tests/support/random_bytes.h"
#include "tests/windows/support/launcher_fixture.h"
#include "threads/file_closer.h"

namespace {



// A first entry that is no program: the child cannot start, so the unpacked
// tree stays for the test to look at.
fixture_entry not_a_program() {
  return {L"data.bin", random_bytes(100, 1)};
}

TEST(Extraction, WritesEveryEntryByteForByteWithTheDirectoriesItNeeds) {
  const std::vector<fixture_entry> entries = {
      not_a_program(),
      {L"empty.txt", ""},
      {L"exact.bin", random_bytes(32768, 2)},
      {L"one_more.bin", random_bytes(32769, 3)},
      {L"large.bin", random_bytes(300000, 4)},
      // Content goes to the closing threads in parts of content_buffer_size.
      {L"one_part.bin", random_bytes(content_buffer_size, 6)},
      {L"two_parts.bin", random_bytes(content_buffer_size + 1, 7)},
      {L"parts.bin", random_bytes(3 * content_buffer_size + 7, 8)},
      {L"lib\\pkg\\m.dll", random_bytes(5000, 5)},
      {L"lib\\n\u00e9\u4e2d\U0001F600.txt", "non-ASCII name"},
  };
  launcher_run run(attached_data(entries));
  const process_result result = run.run();
  EXPECT_EQ(result.exit_code, launcher_failed);
  EXPECT_EQ(result.error.rfind(launch_failure, 0), 0u) << result.error;

  const std::wstring target = run.target_directory();
  ASSERT_NE(target, L"");
  EXPECT_EQ(target.rfind(run.temp + L"\\onefile_", 0), 0u);
  for (const fixture_entry& entry : entries) {
    EXPECT_EQ(read_file(target + L"\\" + entry.name), entry.content) << testing::PrintToString(entry.name);
  }
  EXPECT_EQ(list_directory(target),
            L"data.bin empty.txt exact.bin large.bin lib one_more.bin one_part.bin parts.bin two_parts.bin");
  EXPECT_EQ(list_directory(target + L"\\lib"), L"n\u00e9\u4e2d\U0001F600.txt pkg");
}

TEST(Extraction, LaterEntryOfTheSameNameWinsAndTheFirstPathIsTheProgram) {
  launcher_run run(attached_data({
      {L"run.exe", "not a program"},
      {L"dup.txt", "first"},
      {L"dup.txt", ""},
      {L"run.exe", read_test_program(L"probe_child.exe")},
  }));
  const process_result result = run.run({L"exit", L"5"});
  EXPECT_EQ(result.exit_code, 5u);
  EXPECT_EQ(result.error, "");
}

TEST(Extraction, EntryOfSizeZeroEmptiesAFileOfThatName) {
  launcher_run run(attached_data({not_a_program(), {L"dup.txt", "first"}, {L"dup.txt", ""}}));
  run.run();
  EXPECT_EQ(read_file(run.target_directory() + L"\\dup.txt"), "");
}

// Linux allows 255 bytes a name, so the 1023 units come in four levels.
std::wstring name_of_1023_units() {
  return std::wstring(255, L'a') + L"\\" + std::wstring(255, L'b') + L"\\" + std::wstring(255, L'c') + L"\\" +
         std::wstring(255, L'd');
}

TEST(Extraction, NameOf1023UnitsIsWritten) {
  const std::wstring name = name_of_1023_units();
  ASSERT_EQ(name.size(), 1023u);
  launcher_run run(attached_data({not_a_program(), {name, "long"}}));
  run.run();
  EXPECT_EQ(read_file(run.target_directory() + L"\\" + name), "long");
}

TEST(Extraction, NameOf1024UnitsEndsTheRunBeforeAnythingOfItIsWritten) {
  const std::wstring name = name_of_1023_units() + L"e";
  launcher_run run(attached_data({not_a_program(), {name, "long"}}));
  const process_result result = run.run();
  EXPECT_EQ(result.exit_code, launcher_failed);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(list_directory(run.target_directory()), L"data.bin");
}

// Content is written in parts of content_buffer_size bytes: those read
// whole before the stream ran out stay.
TEST(Extraction, SizeRunningPastTheStreamKeepsThePartsWrittenThenFails) {
  fixture_entry cut = {L"cut.bin", random_bytes(content_buffer_size + 40000, 6), 3 * content_buffer_size};
  launcher_run run(attached_data({not_a_program(), cut}));
  const process_result result = run.run();
  EXPECT_EQ(result.exit_code, launcher_failed);
  EXPECT_EQ(result.output, decode_failure);
  EXPECT_EQ(read_file(run.target_directory() + L"\\cut.bin"), cut.content.substr(0, content_buffer_size));
}

TEST(Extraction, NameTheFileSystemRefusesCannotBeOpened) {
  launcher_run run(attached_data({not_a_program(), {L"a|b.txt", "x"}}));
  const process_result result = run.run();
  EXPECT_EQ(result.exit_code, launcher_failed);
  EXPECT_EQ(result.error, failed_to_open(run.target_directory() + L"\\a|b.txt"));
}

TEST(Extraction, NoEntriesMeansNoDirectoryAndAChildThatCannotStart) {
  launcher_run run(attached_data({}));
  const process_result result = run.run();
  EXPECT_EQ(result.exit_code, launcher_failed);
  EXPECT_EQ(result.error.rfind(launch_failure, 0), 0u) << result.error;
  EXPECT_EQ(list_directory(run.temp), L"");
}

// A payload damaged in transit where zstd cannot tell (a bit of a file's
// bytes, stored as they are in the frame) is refused by its digest, at the
// end of the stream, before the child starts.
TEST(Extraction, AFlippedBitInAFilesBytesIsRefusedBeforeTheChildStarts) {
  // Large enough that whole blocks of it lie in the frame as they are.
  const std::string data = random_bytes(1 << 20, 9);
  const std::vector<fixture_entry> entries = {{L"probe_child.exe", read_test_program(L"probe_child.exe")},
                                              {L"data.bin", data}};
  const std::wstring digest = stream_digest(entries);
  bytes frame = zstd_frame(entry_stream(entries));
  const bytes sample(data.begin() + 600000, data.begin() + 600064);
  const auto stored = std::search(frame.begin(), frame.end(), sample.begin(), sample.end());
  ASSERT_NE(stored, frame.end()) << "the random bytes are stored as they are";
  for (const bool flipped : {false, true}) {
    SCOPED_TRACE(flipped ? "flipped" : "as packed");
    bytes sent = frame;
    if (flipped) {
      sent[static_cast<size_t>(stored - frame.begin()) + 10] ^= 0x04;
    }
    launcher_run run;
    make_launcher(run.launcher, attached_resource(sent), digest);
    const std::wstring signals = run.scratch.make_directory(L"signals");
    const process_result result = run.run({L"wait", signals, L"0", L"7"});
    if (!flipped) {
      EXPECT_EQ(result.exit_code, 7u) << result.error;
      continue;
    }
    EXPECT_EQ(result.exit_code, launcher_failed);
    EXPECT_EQ(result.output, decode_failure);
    EXPECT_FALSE(file_exists(signals + L"\\started")) << "the damaged program ran";
  }
}

}  // namespace
