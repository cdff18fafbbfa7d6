#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/windows/support/launcher_fixture.h"

namespace {

fixture_entry probe() {
  return {L"probe_child.exe", read_test_program(L"probe_child.exe")};
}

bytes with_header(const std::string& header, const bytes& rest) {
  bytes resource(header.begin(), header.end());
  resource.insert(resource.end(), rest.begin(), rest.end());
  return resource;
}

void expect_failure_on_output(launcher_run& run, const std::string& message) {
  const process_result result = run.run();
  EXPECT_EQ(result.exit_code, launcher_failed);
  EXPECT_EQ(result.output, message);
  EXPECT_EQ(result.error, "");
}

TEST(RunSequence, UnpacksRunsTheChildAndRemovesTheTargetDirectory) {
  launcher_run run(attached_data({probe()}));
  const process_result result = run.run({L"print", L"hello"});
  EXPECT_EQ(result.exit_code, 0u);
  EXPECT_EQ(result.output, "hello");
  EXPECT_EQ(result.error, "error");
  EXPECT_EQ(run.target_directory(), L"");
}

TEST(RunSequence, ChildStatus2IsPassedOnWithoutAWord) {
  launcher_run run(attached_data({probe()}));
  const process_result result = run.run({L"exit", L"2"});
  EXPECT_EQ(result.exit_code, 2u);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.error, "");
}

// Attached data that cannot be read ends the run with its line on standard
// output: a header that is not "QMY" (or none), before anything is written;
// a frame that cannot be decoded, as the decoder meets it.
TEST(RunSequence, AttachedDataThatCannotBeReadEndsTheRunWithItsLine) {
  const bytes stream = entry_stream({probe()});
  const bytes frame = zstd_frame(stream);
  const bytes stream_without_terminator(stream.begin(), stream.end() - 2);
  const struct {
    const char* fault;
    std::optional<bytes> resource;
    const char* message;
    bool nothing_written;
  } cases[] = {
      {"header XMY", with_header("XMY", frame), header_failure, true},
      {"header QXY", with_header("QXY", frame), header_failure, true},
      {"header QMX", with_header("QMX", frame), header_failure, true},
      {"header qmy", with_header("qmy", frame), header_failure, true},
      {"header QM", with_header("QM", frame), header_failure, true},
      {"no attached data", std::nullopt, header_failure, true},
      {"the header alone", with_header(std::string(attached_format::header, attached_format::header_size), {}),
       decode_failure, true},
      {"frame cut short", with_header("QMY", bytes(frame.begin(), frame.begin() + frame.size() / 2)), decode_failure,
       false},
      {"frame ends before the terminator", attached_resource(zstd_frame(stream_without_terminator)), decode_failure,
       false},
      {"window of 2^28 bytes", attached_resource(zstd_frame(stream, 0x90)), decode_failure, true},
      {"no frame at all", with_header("QMY", bytes(64, 0x41)), decode_failure, true},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.fault);
    std::unique_ptr<launcher_run> run =
        test.resource ? std::make_unique<launcher_run>(*test.resource) : std::make_unique<launcher_run>();
    expect_failure_on_output(*run, test.message);
    if (test.nothing_written) {
      EXPECT_EQ(list_directory(run->temp), L"");
    }
  }
}

// Nothing after the terminator is ever read: neither decoded bytes after it
// in the frame, nor the zero fill and count after the frame.
TEST(RunSequence, BytesAfterTheTerminatorAreNeverRead) {
  bytes stream = entry_stream({probe()});
  stream.insert(stream.end(), {0xFF, 0xFF, 0x13, 0x37});
  bytes resource = attached_resource(zstd_frame(stream));
  for (size_t index = resource.size() - 11; index < resource.size(); ++index) {
    resource[index] = 0xEE;
  }
  launcher_run run(resource);
  EXPECT_EQ(run.run({L"exit", L"0x2a"}).exit_code, 42u);
}

TEST(RunSequence, LauncherWithoutStandardHandlesStillEndsWith2) {
  launcher_run run(with_header("XXX", {}));
  run.options.standard_handles = false;
  EXPECT_EQ(run.run().exit_code, launcher_failed);
}

// A temp folder that does not fit the target directory's buffer: the path spec
// cannot be expanded, nothing is written, and the runtime aborts.
TEST(RunSequence, SpecThatCannotBeExpandedAborts) {
  launcher_run run(attached_data({probe()}));
  const std::wstring too_long = L"C:\\" + std::wstring(4200, L'x');
  run.options.environment = {{L"TEMP", too_long}, {L"TMP", too_long}};
  const process_result result = run.run();
  EXPECT_EQ(result.error, spec_failure + std::string("{TEMP}\\onefile_{PID}_{TIME}'.\r\n"));
  EXPECT_NE(result.exit_code, 0u);
  EXPECT_NE(result.exit_code, launcher_failed);
  EXPECT_EQ(list_directory(run.temp), L"");
}

// The C runtime alone would end the line at the first unit above 255.
TEST(RunSequence, PathBeyondLatin1StaysWholeInTheMessage) {
  launcher_run run(attached_data({probe(), {L"a|b.txt", "x"}}));
  const std::wstring temp = run.scratch.make_directory(L"\u0416\u00e9\u4e2d");
  run.options.environment = {{L"TEMP", temp}, {L"TMP", temp}};
  const process_result result = run.run();
  const std::wstring target = list_directory(temp);
  ASSERT_NE(target, L"");
  EXPECT_EQ(result.error, failed_to_open(temp + L"\\" + target + L"\\a|b.txt"));
  EXPECT_NE(result.error.find("\\?\xe9?\\onefile_"), std::string::npos) << result.error;
  EXPECT_EQ(result.exit_code, launcher_failed);
}

}  // namespace
