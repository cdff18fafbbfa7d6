/*
 * Checks that `list`, `info` and `extract` tell and write what a packed executable holds, and that
 * bad files end in one error line. Two tests make their file with `pack`. The others build an
 * entry stream with stream_entry and stream_end, wrap it as attached data and put it into an
 * executable, which lets them cut, damage or repeat parts at will. The first entry of a stream is
 * the program. Entries are extracted in stream order, so those before a refused one are already on
 * disk.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "attached/format.h"
#include "tests/host/support/application.h"
#include "tests/host/support/crafted_executable.h"
#include "tests/host/support/packer_run.h"
#include "tests/host/support/temporary_tree.h"
#include "tests/support/random_bytes.h"

namespace {

namespace fs = std::filesystem;

// Joins the entries in the order given, which matters because the first one counts as the program,
// and closes them with the end mark. Tests that need a stream without that mark call stream_entry
// directly.
std::string stream_of(const std::vector<std::pair<std::u16string, std::string>>& entries) {
  std::string stream;
  for (const auto& [name, content] : entries) {
    stream += stream_entry(name, content);
  }
  return stream + stream_end();
}

// The file name is fixed, so a second call in the same tree replaces the first file, and a path
// kept from the earlier call then names the new content.
fs::path executable_with(const temporary_tree& tree, const std::vector<unsigned char>& attached_data) {
  const fs::path path = tree / "crafted.exe";
  write_executable_with(path, attached_data);
  return path;
}

TEST(Inspect, ListInfoAndExtractShowWhatWasPacked) {
  const temporary_tree tree;
  // The program lies inside the input folder and is also named by --main, yet it must come out as
  // one entry, not two.
  const fs::path program = tree.write("app/tool.exe", program_headers(70000));
  tree.write("app/data/levels/one.txt", "first level");
  tree.write("app/empty.bin", "");
  const fs::path packed = tree / "tool-setup.exe";
  ASSERT_EQ(run_packer({"pack", "--main", program.string(), "--input", (tree / "app").string(), "--output",
                        packed.string(), "--company", "Example Ltd", "--product", "Tool", "--version", "2.1.0.7"})
                .status,
            0);

  const command_result list = run_packer({"list", packed.string()});
  EXPECT_EQ(list.status, 0) << list.error;
  // The program comes first and the sizes add up: 70000 + 11 + 0 is 70011. Names are shown with
  // backslashes, although the files were packed from paths with slashes.
  EXPECT_EQ(list.output,
            "       70000  tool.exe  (program)\n"
            "          11  data\\levels\\one.txt\n"
            "           0  empty.bin\n"
            "3 entries, 70011 bytes\n");

  const command_result json = run_packer({"list", "--json", packed.string()});
  // Backslashes are doubled twice, once for C++ and once for JSON: four in this source are two in
  // the output and one in the name.
  EXPECT_EQ(json.output,
            "{\"entries\": [\n"
            "  {\"name\": \"tool.exe\", \"size\": 70000, \"program\": true},\n"
            "  {\"name\": \"data\\\\levels\\\\one.txt\", \"size\": 11, \"program\": false},\n"
            "  {\"name\": \"empty.bin\", \"size\": 0, \"program\": false}\n"
            "]}\n");

  const command_result info = run_packer({"info", packed.string()});
  EXPECT_EQ(info.status, 0) << info.error;
  // No description was passed to `pack`, so "Tool Setup" has to be derived from the product name.
  // The lines are looked up one by one, which leaves their order and other lines of the output
  // open.
  for (const char* line : {"file version:       2.1.0.7\n", "product version:    2.1.0.7\n",
                           "CompanyName:        Example Ltd\n", "FileDescription:    Tool Setup\n",
                           "ProductName:        Tool\n", "execution level:    requireAdministrator\n",
                           "long paths:         true\n", "subsystem:          GUI\n",
                           "program started:    tool.exe\n", "entries:            3\n",
                           "unpacked size:      70011\n"}) {
    EXPECT_NE(info.output.find(line), std::string::npos) << line << " not in\n" << info.output;
  }
  const command_result info_json = run_packer({"info", "--json", packed.string()});
  EXPECT_NE(info_json.output.find("\"ProductName\": \"Tool\""), std::string::npos) << info_json.output;
  // The comma is part of the search so that a longer number starting with 3 does not pass.
  EXPECT_NE(info_json.output.find("\"entries\": 3,"), std::string::npos) << info_json.output;
  EXPECT_NE(info_json.output.find("\"subsystem\": \"GUI\",\n"), std::string::npos) << info_json.output;
  EXPECT_NE(info_json.output.find("\"program_started\": \"tool.exe\",\n"), std::string::npos) << info_json.output;

  const command_result extract = run_packer({"extract", packed.string(), (tree / "out").string()});
  EXPECT_EQ(extract.status, 0) << extract.error;
  // extract prints nothing when it succeeds.
  EXPECT_EQ(extract.output, "");
  EXPECT_EQ(read_file(tree / "out/tool.exe"), program_headers(70000));
  // The backslashes of the stored name become directories again when the entry is written.
  EXPECT_EQ(read_file(tree / "out/data/levels/one.txt"), "first level");
  EXPECT_EQ(read_file(tree / "out/empty.bin"), "");
}

TEST(Inspect, ListShowsEveryNameExactly) {
  const temporary_tree tree;
  // The names hold a quote, a tab, half of a surrogate pair and letters beyond ASCII. The escape
  // \xD800 ends before the `l`, which is no hex digit.
  const fs::path packed = executable_with(
      tree, attached_data_of(stream_of({{u"a\"b", "1"}, {u"tab\there", "22"}, {u"\xD800lone", ""},
                                        {u"Gr\u00FC\u00DFe\\\u6587\u4EF6", "4444"}})));
  const command_result json = run_packer({"list", "--json", packed.string()});
  EXPECT_EQ(json.status, 0) << json.error;
  EXPECT_EQ(json.output,
            "{\"entries\": [\n"
            "  {\"name\": \"a\\\"b\", \"size\": 1, \"program\": true},\n"
            "  {\"name\": \"tab\\u0009here\", \"size\": 2, \"program\": false},\n"
            "  {\"name\": \"\\ud800lone\", \"size\": 0, \"program\": false},\n"
            "  {\"name\": \"Gr\u00FC\u00DFe\\\\\u6587\u4EF6\", \"size\": 4, \"program\": false}\n"
            "]}\n");
  // On a terminal a control character would act; it is shown escaped.
  const command_result text = run_packer({"list", packed.string()});
  EXPECT_NE(text.output.find("  tab\\u0009here\n"), std::string::npos) << text.output;
}

TEST(Inspect, FilesThatAreNoPackedExecutableGiveOneErrorLine) {
  const temporary_tree tree;
  const fs::path packed = tree / "packed.exe";
  write_executable_with(packed, attached_data_of(stream_of({{u"run.exe", std::string(5000, 'r')}})));
  // The two cut files below are taken from this readable one, so nothing but their length is wrong
  // with them.
  const std::string whole = read_file(packed);
  // The launcher with nothing attached: a proper executable, which has to be told apart from a
  // packed one.
  const std::vector<unsigned char> launcher = test_launcher_image();
  struct bad_file {
    const char* name;
    std::string content;
    const char* reason;
  };
  // In the elf row the literal is split after \x7f because E is a hex digit and would otherwise
  // become part of the escape.
  const std::vector<bad_file> files = {
      {"empty", "", "no MZ header"},
      {"text", "just some text that is long enough to hold a DOS header, or so it seems, ...", "no MZ header"},
      {"elf", "\x7f" "ELF" + std::string(200, '\0'), "no MZ header"},
      {"headers only", whole.substr(0, 1024), "the file ends inside"},
      {"cut in its resources", whole.substr(0, whole.size() - 1000), "the file ends inside"},
      {"launcher alone", std::string(launcher.begin(), launcher.end()), "not a packed executable"},
  };
  for (const bad_file& file : files) {
    SCOPED_TRACE(file.name);
    const fs::path path = tree.write(file.name, file.content);
    for (const char* command : {"list", "info"}) {
      expect_one_error_line(run_packer({command, path.string()}), file.reason);
    }
    expect_one_error_line(run_packer({"extract", path.string(), (tree / "out").string()}), file.reason);
    // run.exe is the entry of the whole file, so it is what extract would have written from a cut
    // copy if it had started too early.
    EXPECT_FALSE(fs::exists(tree / "out" / "run.exe"));
  }
  // A missing file is reported with the system's reason and not as a file of the wrong kind.
  expect_one_error_line(run_packer({"list", (tree / "missing.exe").string()}), "No such file");
}

TEST(Inspect, AttachedDataIsReadAsTheLauncherReadsIt) {
  const std::string good_stream = stream_of({{u"run.exe", std::string(3000, 'r')}});
  const std::vector<unsigned char> good = attached_data_of(good_stream);
  std::vector<unsigned char> wrong_header = good;
  // Changes a byte within the header that the attached data must start with; the frame behind it
  // stays good.
  wrong_header[2] = 'Z';
  // Twelve bytes go past the attached header but stop within the frame, so the refusal comes from
  // the frame and not from the header.
  std::vector<unsigned char> cut_frame(good.begin(), good.begin() + 12);
  // The launcher decodes with a window of at most 2^27 bytes (descriptor 0x88).
  std::vector<unsigned char> large_window = good;
  // In zstd the upper five bits of this byte, plus 10, give the power of two: 0x88 >> 3 is 17, so
  // 2^27, and 0x90 >> 3 is 18, so 2^28. Index 8 is right only while the bytes before it keep their
  // length.
  large_window[8] = 0x90;

  struct bad_data {
    const char* name;
    std::vector<unsigned char> attached;
    const char* reason;
  };
  // The rows fail at different depths: at the header, inside the frame, then inside the entry
  // stream. The name of 1024 units is one above the limit, and its partner of 1023 units is among
  // the accepted rows below.
  const std::vector<bad_data> refused = {
      {"empty", {}, "does not start with its header"},
      {"wrong header", wrong_header, "does not start with its header"},
      {"header alone", {attached_format::header, attached_format::header + attached_format::header_size},
       "ends inside its frame"},
      {"frame cut short", cut_frame, "ends inside its frame"},
      {"size past the end", attached_data_of(stream_entry(u"run.exe", "abc").substr(0, 22) + "abc"),
       "ends inside an entry"},
      {"no end of entries", attached_data_of(stream_entry(u"run.exe", "abc")), "ends inside an entry"},
      {"name of 1024 units", attached_data_of(stream_of({{std::u16string(1024, u'n'), "x"}})), "longer than 1023"},
      {"window above 2^27", large_window, "requires too much memory"},
  };
  const temporary_tree tree;
  for (const bad_data& data : refused) {
    SCOPED_TRACE(data.name);
    const fs::path packed = executable_with(tree, data.attached);
    expect_one_error_line(run_packer({"list", packed.string()}), data.reason);
  }

  // What the launcher never reads does not matter: the bytes after the end
  // of the entries, the zero fill and the count.
  std::vector<unsigned char> other_tail = good;
  // Eleven bytes come off and nine others go on, so neither the values nor the length of the tail
  // may matter. The second variant drops the tail altogether.
  other_tail.resize(other_tail.size() - 11);
  other_tail.insert(other_tail.end(), {1, 2, 3, 4, 5, 6, 7, 8, 9});
  std::vector<unsigned char> no_tail = good;
  no_tail.resize(no_tail.size() - 11);
  // A stream with nothing but its end mark is accepted too: having no entries is not an error for
  // `list`.
  const std::vector<std::pair<const char*, std::vector<unsigned char>>> accepted = {
      {"other tail", other_tail},
      {"no tail", no_tail},
      {"bytes after the last entry", attached_data_of(good_stream + "never read")},
      {"name of 1023 units", attached_data_of(stream_of({{std::u16string(1023, u'n'), "x"}}))},
      {"no entries", attached_data_of(stream_end())},
  };
  for (const auto& [name, attached] : accepted) {
    SCOPED_TRACE(name);
    const command_result result = run_packer({"list", executable_with(tree, attached).string()});
    EXPECT_EQ(result.status, 0) << result.error;
  }
  // An accepted tail must not change the listing either. With a single entry the total reads "1
  // entry", not "1 entries".
  EXPECT_EQ(run_packer({"list", executable_with(tree, other_tail).string()}).output,
            "        3000  run.exe  (program)\n1 entry, 3000 bytes\n");
  // Without a version block or manifest, info tells what there is.
  const command_result info = run_packer({"info", executable_with(tree, other_tail).string()});
  EXPECT_EQ(info.status, 0) << info.error;
  // A result of 0 means that the output starts with the subsystem line, so nothing about a version
  // or a manifest is printed before it.
  EXPECT_EQ(info.output.rfind("subsystem:          ", 0), 0u) << info.output;
  EXPECT_NE(info.output.find("\nimage checksum:     0x"), std::string::npos) << info.output;
  EXPECT_NE(info.output.find("\nentries:            1\nunpacked size:      3000\n"), std::string::npos) << info.output;
}

// The launcher's decoder goes on past the end of a frame into the next one,
// and passes over a skippable frame: every entry of every frame is written.
// The inspectors show and write the same entries.
TEST(Inspect, EntriesOfAFollowingFrameAreShownAsTheLauncherWritesThem) {
  // The first part carries no end mark, so a reader that stopped at the end of the first frame
  // would find the stream unfinished. The mark stands in the second part.
  const std::string first = stream_entry(u"run.exe", std::string(3000, 'r'));
  const std::string second = stream_entry(u"lib\\second.dll", "from the second frame") + stream_end();
  const temporary_tree tree;
  // An empty `between` sets the two frames directly one after the other; the second row puts a
  // skippable frame there.
  for (const auto& [name, between] : std::vector<std::pair<const char*, std::vector<unsigned char>>>{
           {"two frames", {}}, {"a skippable frame between", skippable_frame("passed over")}}) {
    SCOPED_TRACE(name);
    const fs::path packed = executable_with(tree, attached_data_of_frames({first, second}, between));
    const command_result list = run_packer({"list", packed.string()});
    EXPECT_EQ(list.status, 0) << list.error;
    // 3000 bytes from the first frame and 21 from the second make 3021, so the total runs across
    // both frames.
    EXPECT_EQ(list.output,
              "        3000  run.exe  (program)\n"
              "          21  lib\\second.dll\n"
              "2 entries, 3021 bytes\n");
    const command_result info = run_packer({"info", packed.string()});
    EXPECT_NE(info.output.find("entries:            2\n"), std::string::npos) << info.output << info.error;
    // Removed so that the second pass cannot succeed by reading files that the first one
    // extracted.
    fs::remove_all(tree / "out");
    const command_result extract = run_packer({"extract", packed.string(), (tree / "out").string()});
    EXPECT_EQ(extract.status, 0) << extract.error;
    EXPECT_EQ(read_file(tree / "out/run.exe"), std::string(3000, 'r'));
    EXPECT_EQ(read_file(tree / "out/lib/second.dll"), "from the second frame");
  }
  // A stream that ends in neither frame is refused, as the launcher refuses it.
  expect_one_error_line(
      run_packer({"list", executable_with(tree, attached_data_of_frames({first, stream_entry(u"b", "b")})).string()}),
      "ends inside an entry");
}

// The packer writes the digest of the entry stream into the launcher's
// block; info shows it, and a file damaged where zstd cannot tell (a bit of
// a file stored as it is) is refused before extract writes anything.
TEST(Inspect, AStreamThatDoesNotMatchItsDigestIsRefused) {
  const temporary_tree tree;
  const fs::path program = tree.write("app/tool.exe", program_headers(3000));
  // Random bytes do not compress, so zstd stores them as they are and the test can find them again
  // in the packed file. There are 1048576 of them, which puts the sample at 600000 well inside.
  const std::string data = random_bytes(1 << 20, 11);
  tree.write("app/data.bin", data);
  const fs::path packed = tree / "packed.exe";
  ASSERT_EQ(run_packer({"pack", "--main", program.string(), "--input", (tree / "app").string(), "--output",
                        packed.string()})
                .status,
            0);
  const command_result info = run_packer({"info", packed.string()});
  const size_t shown = info.output.find("stream digest:      ");
  ASSERT_NE(shown, std::string::npos) << info.output;
  // The label with its padding is 20 characters long. The digest runs from there to the newline,
  // and the same 20 are taken off the length.
  const std::string digest = info.output.substr(shown + 20, info.output.find('\n', shown) - shown - 20);
  // Sixteen hex digits, so a digest of 64 bits; the next check also rules out capital letters.
  EXPECT_EQ(digest.size(), 16u);
  EXPECT_EQ(digest.find_first_not_of("0123456789abcdef"), std::string::npos) << digest;

  std::string damaged = read_file(packed);
  // A run of 64 random bytes is long enough that a match elsewhere in the file is not to be
  // expected.
  const size_t stored = damaged.find(data.substr(600000, 64));
  ASSERT_NE(stored, std::string::npos) << "the random bytes are stored as they are";
  // Flipping one bit always changes the byte. A stored block has no code that could fail to
  // decode, so the difference shows in the digest.
  damaged[stored + 10] = static_cast<char>(damaged[stored + 10] ^ 0x04);
  const fs::path bad = tree.write("damaged.exe", damaged);
  for (const char* command : {"list", "info"}) {
    expect_one_error_line(run_packer({command, bad.string()}), "does not match the digest the packer wrote");
  }
  expect_one_error_line(run_packer({"extract", bad.string(), (tree / "out").string()}),
                        "does not match the digest the packer wrote");
  // Not even the directory exists, so the digest is checked over the stream before extract makes
  // anything.
  EXPECT_FALSE(fs::exists(tree / "out"));
}

TEST(Inspect, ExtractRefusesNamesThatWouldLeaveTheDirectory) {
  // The names climb with either slash, start at a root or a drive, hold a colon or an empty part,
  // use a device name, or end in a dot.
  for (const std::u16string name : {u"..\\evil.txt", u"../evil.txt", u"a\\..\\..\\evil.txt", u"\\evil.txt",
                                    u"/tmp/evil.txt", u"C:\\evil.txt", u"evil.txt:stream", u"a\\\\evil.txt",
                                    u"CON", u"a\\nul.txt", u"evil.txt."}) {
    // These names are pure ASCII, so narrowing them unit by unit loses nothing.
    SCOPED_TRACE(std::string(name.begin(), name.end()));
    const temporary_tree tree;
    const fs::path packed = executable_with(tree, attached_data_of(stream_of({{u"run.exe", "r"}, {name, "evil"}})));
    // The target lies two levels down, so a climbing name would still land within the tree:
    // a\..\..\evil.txt would become inside/evil.txt, where the walk below finds it.
    const command_result result = run_packer({"extract", packed.string(), (tree / "inside/out").string()});
    expect_one_error_line(result, "refusing the entry");
    // The entry before the refused one has been written and stays.
    EXPECT_EQ(read_file(tree / "inside/out/run.exe"), "r");
    for (const auto& entry : fs::recursive_directory_iterator(tree.path())) {
      EXPECT_EQ(entry.path().filename().string().find("evil"), std::string::npos) << entry.path();
    }
  }
}

TEST(Inspect, ExtractNeverWritesThroughLinksInTheDirectory) {
  const temporary_tree tree;
  const fs::path outside_file = tree.write("outside/file.txt", "outside");
  const fs::path linked_file = tree.write("outside/linked.txt", "hard-linked");
  const fs::path out = tree / "out";
  fs::create_directories(out);
  // Three traps wait in the target: a directory link on the way to an entry, a symbolic link in
  // place of a file, and a second hard link to a file outside.
  fs::create_symlink(tree / "outside", out / "data");
  fs::create_symlink(outside_file, out / "run.exe");
  // Both names share one file, so writing into hard.txt in place would change linked.txt as well.
  ASSERT_EQ(link(linked_file.c_str(), (out / "hard.txt").c_str()), 0);

  // The entry below the linked directory comes last, so the two files before it are written before
  // the refusal ends the run.
  const fs::path packed = executable_with(
      tree, attached_data_of(stream_of({{u"run.exe", "program"}, {u"hard.txt", "new"}, {u"data\\readme.txt", "x"}})));
  const command_result result = run_packer({"extract", packed.string(), out.string()});
  expect_one_error_line(result, "cannot make the directory");
  EXPECT_NE(result.error.find("out/data"), std::string::npos) << result.error;

  EXPECT_EQ(read_file(outside_file), "outside");
  EXPECT_EQ(read_file(linked_file), "hard-linked");
  EXPECT_FALSE(fs::exists(tree / "outside/readme.txt"));
  // The link has been replaced by a file of its own. Had it been followed, the program would have
  // ended up in outside/file.txt.
  EXPECT_FALSE(fs::is_symlink(out / "run.exe"));
  EXPECT_EQ(read_file(out / "run.exe"), "program");
  EXPECT_EQ(read_file(out / "hard.txt"), "new");
}

TEST(Inspect, ExtractLetsALaterEntryOfTheSameNameWin) {
  const temporary_tree tree;
  // The two names differ in the slash alone and lead to the same path once extracted.
  const fs::path packed = executable_with(
      tree, attached_data_of(stream_of({{u"run.exe", "r"}, {u"lib\\m.dll", "first"}, {u"lib/m.dll", "second"}})));
  const command_result result = run_packer({"extract", packed.string(), (tree / "out").string()});
  EXPECT_EQ(result.status, 0) << result.error;
  EXPECT_EQ(read_file(tree / "out/lib/m.dll"), "second");
  // One name remains, so the replaced file leaves neither a copy nor a temporary file beside it.
  EXPECT_EQ(names_in(tree / "out/lib"), "m.dll");
}

}  // namespace
