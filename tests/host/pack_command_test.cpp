/*
 * Runs the packer as a user would, as a command with arguments, and judges it by its exit status,
 * its two output streams and the files it leaves. An application fixture supplies a small input
 * folder, an output path and a plain argument list; tests append options to that list or replace
 * entries by position, so its order matters. expect_refusal gathers what a refused pack must do,
 * and expect_the_same_bytes_again repeats a good pack to compare the files. Further helpers craft
 * icon files byte by byte and read a header field of the packed image directly. One test runs the
 * packed example under Wine.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "packer/io/byte_sink.h"
#include "packer/io/byte_source.h"
#include "packer/pe/pe_headers.h"
#include "tests/host/support/application.h"
#include "tests/host/support/crafted_executable.h"
#include "tests/host/support/packer_run.h"
#include "tests/host/support/temporary_tree.h"

namespace {

namespace fs = std::filesystem;

constexpr int status_failure = 1;
constexpr int status_usage = 2;

// The same pack again, into another file: the same bytes.
void expect_the_same_bytes_again(const application& app, std::vector<std::string> arguments) {
  // Only the folder differs: the file name is written into the version block, so another name
  // would change the bytes.
  const fs::path again = app.tree / "again" / app.output.filename();
  fs::create_directories(again.parent_path());
  // Index 6 is the value of --output in application's own list, so callers may append options but
  // must not insert any before it.
  arguments[6] = again.string();
  ASSERT_EQ(run_packer(arguments).status, 0);
  EXPECT_TRUE(read_file(again) == read_file(app.output));
}

// A PNG with the given header and no image data: enough for the checks.
std::string png(std::uint32_t width, std::uint32_t height, unsigned char depth, unsigned char color) {
  std::string file = "\x89PNG\r\n\x1a\n";
  // PNG numbers have the high byte first: 256 is added as 00 00 01 00.
  auto big_endian = [&file](std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
      file += static_cast<char>(value >> shift);
    }
  };
  // The header chunk's length counts its data alone: 4 + 4 bytes of size, then depth, colour type
  // and 3 zero bytes make 13.
  big_endian(13);
  file += "IHDR";
  big_endian(width);
  big_endian(height);
  file += static_cast<char>(depth);
  file += static_cast<char>(color);
  file += std::string(3, '\0');
  big_endian(0);  // the checks read no CRC
  // The closing IEND chunk holds no data, so its length is 0 too; the whole file comes to 45
  // bytes.
  big_endian(0);
  file += "IEND";
  big_endian(0);
  return file;
}

// One line that names the problem, a failing status, and nothing written.
void expect_refusal(const application& app, const std::vector<std::string>& arguments, int status,
                    const std::string& reason) {
  const command_result result = run_packer(arguments);
  EXPECT_EQ(result.status, status) << result.error;
  EXPECT_NE(result.error.find(reason), std::string::npos) << result.error;
  EXPECT_EQ(result.error.rfind("feldro-onefile: ", 0), 0u) << result.error;
  EXPECT_EQ(result.output, "");
  // The output folder must have been empty before the call, so a test that has packed already
  // removes its file first.
  EXPECT_EQ(names_in(app.output.parent_path()), "") << "for " << reason;
}

TEST(PackCommand, RefusesCommandLinesItCannotUse) {
  // One application serves the whole table, since a refused command must leave the output folder
  // empty for the next case.
  const application app;
  const std::string main = app.program.string();
  const std::string out = app.output.string();
  // Limits are tried from just outside: 65536 is one past the highest version part, and levels 0
  // and 20 lie on either side of 1 to 19. "1." fails because its second part is empty.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"pack", "--output", out}, "'--main' is required"},
      {{"pack", "--main", main}, "'--output' is required"},
      {{"pack", "--main", main, "--output", out, "--colour", "x"}, "unknown option '--colour'"},
      {{"pack", "--main", main, "--output", out, "extra"}, "unexpected argument 'extra'"},
      {{"pack", "--main", main, "--main", main, "--output", out}, "given twice"},
      {{"pack", "--main", main, "--output"}, "needs a value"},
      {{"pack", "--main", main, "--output", out, "--version", "1.2.3.4.5"}, "A.B.C.D"},
      {{"pack", "--main", main, "--output", out, "--version", "1."}, "A.B.C.D"},
      {{"pack", "--main", main, "--output", out, "--version", "1.2.3.65536"}, "0 to 65535"},
      {{"pack", "--main", main, "--output", out, "--version", "1.2.3.4x"}, "A.B.C.D"},
      {{"pack", "--main", main, "--output", out, "--level", "0"}, "1 to 19"},
      {{"pack", "--main", main, "--output", out, "--level", "20"}, "1 to 19"},
      {{"pack", "--main", main, "--output", out, "--level", "fast"}, "1 to 19"},
      {{"unpack"}, "unknown command 'unpack'"},
  };
  for (const auto& [arguments, reason] : cases) {
    expect_refusal(app, arguments, status_usage, reason);
  }
  // A usage error points to the help of its command.
  const command_result pack = run_packer({"pack", "--main", main});
  EXPECT_NE(pack.error.find("\nRun 'feldro-onefile pack --help' for usage.\n"), std::string::npos) << pack.error;
  const command_result unknown = run_packer({"unpack"});
  EXPECT_NE(unknown.error.find("\nRun 'feldro-onefile --help' for usage.\n"), std::string::npos) << unknown.error;
}

// --args is written as typed, and info shows it; one that does not fit
// its field is refused before anything is written.
TEST(PackCommand, FixedArgumentsAreWrittenAsTypedAndShown) {
  const application app;
  std::vector<std::string> arguments = app.pack_arguments();
  // The inner quotes are part of the one value, and must come back unchanged in info.
  arguments.insert(arguments.end(), {"--args", "app.py \"two words\" --fast"});
  ASSERT_EQ(run_packer(arguments).status, 0);
  const command_result info = run_packer({"info", app.output.string()});
  EXPECT_NE(info.output.find("arguments:          app.py \"two words\" --fast\n"), std::string::npos) << info.output;
  const command_result json = run_packer({"info", "--json", app.output.string()});
  EXPECT_NE(json.output.find("\"arguments\": \"app.py \\\"two words\\\" --fast\",\n"), std::string::npos)
      << json.output;
  // expect_refusal wants an empty output folder, so the file packed above has to go.
  fs::remove(app.output);
  arguments = app.pack_arguments();
  // A text too long is status 1, not 2: the option itself is well formed, but its value does not
  // fit the launcher's field.
  arguments.insert(arguments.end(), {"--args", std::string(5000, 'a')});
  expect_refusal(app, arguments, status_failure, "--args");
}

// Mistakes users make, each told with what to do instead; and forms users
// write that mean what they say.
TEST(PackCommand, MistakesAreToldWithWhatToDo) {
  const application app;
  std::vector<std::string> arguments = app.pack_arguments();
  // Names the folder itself as the output; the message must offer a file in it that has the
  // program's name.
  arguments[6] = app.output.parent_path().string();
  expect_refusal(app, arguments, status_failure,
                 "--output '" + app.output.parent_path().string() + "' is a directory; name the file to write, such as '" +
                     (app.output.parent_path() / app.program.filename()).string() + "'");
  arguments[6] = (app.tree / "no such folder/run.exe").string();
  expect_refusal(app, arguments, status_failure,
                 "its folder '" + (app.tree / "no such folder").string() + "' does not exist; make it first");
  arguments = app.pack_arguments();
  // A bare file name is taken from the current directory, not from the --input folder, so it is
  // not found; the message must point to the file of that name in the folder.
  arguments[2] = app.program.filename().string();
  const command_result relative = run_packer(arguments);
  EXPECT_EQ(relative.status, status_failure);
  EXPECT_NE(relative.error.find("does not exist; '" + (app.folder / app.program.filename()).string() + "' does"),
            std::string::npos)
      << relative.error;

  arguments = app.pack_arguments();
  arguments.insert(arguments.end(), {"--version", "1.2", "--execution-level", "asinvoker"});
  ASSERT_EQ(run_packer(arguments).status, 0);
  const command_result info = run_packer({"info", app.output.string()});
  EXPECT_NE(info.output.find("file version:       1.2.0.0\n"), std::string::npos) << info.output;
  EXPECT_NE(info.output.find("execution level:    asInvoker\n"), std::string::npos) << info.output;
  EXPECT_NE(info.output.find("OriginalFilename:   packed.exe\n"), std::string::npos) << info.output;
}

// The short options users type stand for the long ones.
TEST(PackCommand, ShortOptionsStandForTheLongOnes) {
  const application app;
  ASSERT_EQ(run_packer(app.pack_arguments()).status, 0);
  const fs::path again = app.tree / "again" / app.output.filename();
  fs::create_directories(again.parent_path());
  // The same pack in short form, under the same file name, must give the same bytes as the long
  // form, and -q must not change them.
  const command_result quiet = run_packer(
      {"pack", "-q", "-m", app.program.string(), "-i", app.folder.string(), "-o", again.string()});
  ASSERT_EQ(quiet.status, 0) << quiet.error;
  EXPECT_EQ(quiet.error, "");
  EXPECT_TRUE(read_file(again) == read_file(app.output));
  const command_result verbose = run_packer(
      {"pack", "-v", "-m", app.program.string(), "-i", app.folder.string(), "-o", again.string()});
  EXPECT_NE(verbose.error.find("packing run.exe ("), std::string::npos) << verbose.error;
  const command_result help = run_packer({"pack", "-h"});
  EXPECT_EQ(help.output.rfind("usage: feldro-onefile pack", 0), 0u) << help.output;
  const command_result unknown = run_packer({"pack", "-x"});
  EXPECT_EQ(unknown.status, status_usage);
  EXPECT_EQ(unknown.error.rfind("feldro-onefile: unknown option '-x'\n", 0), 0u) << unknown.error;
}

// Asked for JSON, a command that fails says so in JSON on standard output,
// as well as in its line on standard error.
TEST(PackCommand, WithJsonAFailureIsJsonToo) {
  const application app;
  std::vector<std::string> usage = app.pack_arguments();
  usage.insert(usage.end(), {"--json", "--level", "99"});
  const command_result refused = run_packer(usage);
  EXPECT_EQ(refused.status, status_usage);
  // The status in the JSON is the process's exit status, here 2, and the quoted message is the one
  // on standard error.
  EXPECT_EQ(refused.output, "{\"error\": \"--level '99' is not a number from 1 to 19\", \"status\": 2}\n");
  EXPECT_EQ(refused.error.rfind("feldro-onefile: --level '99' is not a number from 1 to 19\n", 0), 0u);

  const command_result missing = run_packer({"list", "--json", (app.tree / "gone.exe").string()});
  EXPECT_EQ(missing.status, status_failure);
  EXPECT_EQ(missing.output, "{\"error\": \"cannot read '" + (app.tree / "gone.exe").string() +
                                "': No such file or directory\", \"status\": 1}\n");
  const command_result plain = run_packer({"list", (app.tree / "gone.exe").string()});
  EXPECT_EQ(plain.output, "");
}

TEST(PackCommand, A16BitIconNamesTheFix) {
  const application app;
  // Right in size and colour type (6 is RGBA), so the depth is the one thing to refuse.
  const fs::path icon = app.tree.write("deep.png", png(256, 256, 16, 6));
  std::vector<std::string> arguments = app.pack_arguments();
  arguments.insert(arguments.end(), {"--icon", icon.string()});
  expect_refusal(app, arguments, status_failure,
                 "error: --icon: icon '" + icon.string() +
                     "' has 16 bits per channel; Windows expects 8-bit RGB or RGBA (ImageMagick makes one with: "
                     "convert ICON.png -depth 8 ICON-8.png)");
}

TEST(PackCommand, RefusesInputThatWouldNotWork) {
  const application app;
  std::vector<std::string> missing = app.pack_arguments();
  missing[2] = (app.folder / "missing.exe").string();
  expect_refusal(app, missing, status_failure, "does not exist");

  // Beside data/readme.txt: two files on a case-sensitive system, one on Windows, where case does
  // not tell names apart.
  app.tree.write("app/Data/README.TXT", "again");
  expect_refusal(app, app.pack_arguments(), status_failure, "would be the same file on Windows");
  // Each bad file is removed before the next case, or the earlier reason could be reported again.
  fs::remove_all(app.folder / "Data");

  // AUX is a reserved device name on Windows even with an extension.
  app.tree.write("app/aux.log", "device");
  expect_refusal(app, app.pack_arguments(), status_failure, "device name");
  fs::remove(app.folder / "aux.log");

  // Each PNG has one fault. In the last row the 45-byte file is cut at 40, in the middle of its
  // IEND chunk, so the header reads well and the lost end must be noticed.
  const struct {
    std::string content;
    const char* reason;
  } icons[] = {
      {"GIF89a", "is neither a PNG nor an .ico file"},
      {png(128, 128, 8, 2), "is 128 x 128 pixels; Windows expects 256 x 256"},
      {png(256, 256, 8, 3), "is palette; Windows expects 8-bit RGB or RGBA"},
      {png(256, 256, 16, 6), "has 16 bits per channel"},
      {png(256, 256, 8, 2).substr(0, 40), "cut short"},
  };
  for (const auto& icon : icons) {
    // The name stays icon.png even for the GIF, so the kind must be told from the content.
    const fs::path file = app.tree.write("icon.png", icon.content);
    std::vector<std::string> arguments = app.pack_arguments();
    arguments.insert(arguments.end(), {"--icon", file.string()});
    expect_refusal(app, arguments, status_failure, icon.reason);
  }
}

// /proc files say they are empty and then have content: the packer finds
// out only while it writes, and must still leave nothing behind.
TEST(PackCommand, FailureWhileWritingLeavesNoFileAndKeepsAnOldOne) {
  const application app;
  fs::create_symlink("/proc/self/stat", app.folder / "stat.txt");
  const std::vector<std::string> arguments = app.pack_arguments();
  expect_refusal(app, arguments, status_failure, "changed while it was being packed");

  // The second run starts with an earlier output in place: after the failure it must still hold
  // its old bytes, and no half-written file may lie next to it.
  app.tree.write("out/packed.exe", "the old one");
  const command_result result = run_packer(arguments);
  EXPECT_EQ(result.status, status_failure);
  EXPECT_EQ(names_in(app.output.parent_path()), "packed.exe");
  EXPECT_EQ(read_file(app.output), "the old one");
}

TEST(PackCommand, AMissingKitIsToldAndLeavesNothing) {
  const application app;
  const command_result result = run_packer(app.pack_arguments(), {"FELDRO_ONEFILE_KIT=/nonexistent"});
  EXPECT_EQ(result.status, status_failure);
  EXPECT_NE(result.error.find("the launcher '/nonexistent/launcher.exe' is missing"), std::string::npos)
      << result.error;
  EXPECT_EQ(names_in(app.output.parent_path()), "");
}

// The example application packed as users pack it runs under Wine: with
// the kit's launcher alone (no compiler, no linker, no scratch directory,
// nothing on the PATH), as the README's main command packs it, and as a
// console program.
TEST(PackCommand, TheExamplePackedAsUsersPackItRuns) {
  // With bare_environment set, PATH leads nowhere and TMPDIR points to the test's empty scratch
  // folder, so a helper program could not be found by name and a stray temporary file would be
  // seen.
  const struct {
    const char* name;
    std::vector<std::string> options;
    bool bare_environment;
    std::vector<std::string> arguments;
    const char* greeting;
  } cases[] = {
      {"nothing on the PATH", {}, true, {"kit"}, "Hello, kit!\r\n"},
      {"as the README's main command", {"--product", "Hello"}, false, {"world", "two words"},
       "Hello, world!\r\nHello, two words!\r\n"},
      {"a console program", {"--console", "--execution-level", "asInvoker"}, false, {"console"}, "Hello, console!\r\n"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    const temporary_tree tree;
    const fs::path scratch = tree / "scratch";
    fs::create_directories(scratch);
    const fs::path app = windows_build_file("examples/hello/app");
    const fs::path output = tree / "hello.exe";
    std::vector<std::string> arguments = {"pack",        "--main",  (app / "hello.exe").string(), "--input",
                                          app.string(), "--output", output.string()};
    arguments.insert(arguments.end(), test.options.begin(), test.options.end());
    const command_result packed =
        test.bare_environment
            ? run_packer(arguments, {"PATH=/nonexistent", "FELDRO_ONEFILE_CXX=", "TMPDIR=" + scratch.string()})
            : run_packer(arguments);
    ASSERT_EQ(packed.status, 0) << packed.error;
    EXPECT_EQ(names_in(scratch), "");
    const command_result result = run_under_wine(output, test.arguments, tree.path());
    EXPECT_EQ(result.status, 0) << result.error;
    EXPECT_EQ(result.output.substr(0, result.output.find("(I ran")), test.greeting);
  }
}

TEST(PackCommand, SameInputGivesTheSameBytesWithNoTimeStamp) {
  const application app;
  ASSERT_EQ(run_packer(app.pack_arguments()).status, 0);
  const std::string first = read_file(app.output);
  // The same file name elsewhere: the version block holds the name.
  const fs::path elsewhere = app.tree / "again" / app.output.filename();
  fs::create_directories(elsewhere.parent_path());
  std::vector<std::string> again = app.pack_arguments();
  // --output is the last option in application's list, so back() is its value.
  again.back() = elsewhere.string();
  const command_result result = run_packer(again);
  ASSERT_EQ(result.status, 0) << result.error;
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.error, "");
  EXPECT_TRUE(read_file(elsewhere) == first);

  ASSERT_GT(first.size(), 0x200u);
  // The PE header's offset is stored at 0x3C with the low byte first; its low 16 bits are read
  // here, so bytes 80 00 give 0x80.
  const std::uint32_t pe = static_cast<unsigned char>(first[0x3C]) | static_cast<unsigned char>(first[0x3D]) << 8;
  // The length 4 is given because a literal alone would end at its first zero byte.
  EXPECT_EQ(first.substr(pe, 4), std::string("PE\0\0", 4));
  // 4 bytes of signature, 2 of machine and 2 of section count come before the time stamp, hence pe
  // + 8.
  EXPECT_EQ(first.substr(pe + 8, 4), std::string(4, '\0')) << "the COFF time stamp";

  // Nor does any path of this machine, so another build directory, or
  // another temporary directory at pack time, gives the same bytes.
  for (const std::string& path : {std::string(FELDRO_SOURCE_DIR), std::string(FELDRO_WINDOWS_BUILD),
                                  app.tree.path().string(),
                                  (std::filesystem::temp_directory_path() / "feldro-onefile-").string()}) {
    EXPECT_EQ(first.find(path), std::string::npos) << path;
  }
}

TEST(PackCommand, TellsProgressOnATerminalAndMoreOnlyWhenAsked) {
  const application app;
  const command_result terminal = run_packer_on_terminal(app.pack_arguments());
  EXPECT_EQ(terminal.status, 0) << terminal.output;
  // A carriage return and ESC [ K wipe the line before it is drawn again, so progress and summary
  // share one line.
  EXPECT_EQ(terminal.output.rfind("\r\x1b[Kpacking: 1/2 files, ", 0), 0u) << terminal.output;
  EXPECT_NE(terminal.output.find(" MiB compressed, "), std::string::npos) << terminal.output;
  // The line gives way to one summary (the terminal turns "\n" into "\r\n").
  const size_t summary = terminal.output.rfind("\r\x1b[Kpacked 2 files, ");
  ASSERT_NE(summary, std::string::npos) << terminal.output;
  EXPECT_NE(terminal.output.find(" bytes, into " + app.output.string() + ": ", summary), std::string::npos)
      << terminal.output;
  EXPECT_EQ(terminal.output.substr(terminal.output.size() - 3), "s\r\n") << terminal.output;

  std::vector<std::string> quiet = app.pack_arguments();
  quiet.push_back("--quiet");
  EXPECT_EQ(run_packer_on_terminal(quiet).output, "");

  std::vector<std::string> verbose = app.pack_arguments();
  verbose.push_back("--verbose");
  const command_result piped = run_packer(verbose);
  EXPECT_EQ(piped.status, 0) << piped.error;
  EXPECT_EQ(piped.output, "");
  // run.exe comes first, and the sizes add up: the program's bytes plus the 4 of readme.txt. The
  // rest of the summary, after the colon, is not compared.
  const std::string expected_start =
      "packing run.exe (" + std::to_string(program_headers().size()) + " bytes)\n"
      "packing data\\readme.txt (4 bytes)\n"
      "packed 2 files, " + std::to_string(program_headers().size() + 4) + " bytes, into " + app.output.string() + ": ";
  EXPECT_EQ(piped.error.substr(0, expected_start.size()), expected_start);

  // The list already has --quiet, which contradicts --verbose; the pair is refused as a usage
  // error rather than letting one win.
  quiet.push_back("--verbose");
  EXPECT_EQ(run_packer(quiet).status, status_usage);
}

}  // namespace

namespace {

// Takes the two bytes of the subsystem field, low byte first, at its place in the optional header,
// whose offset read_headers finds. The casts keep a byte of 0x80 or more from turning negative
// before the two are joined.
std::uint16_t subsystem_of(const std::string& image) {
  const memory_source file({reinterpret_cast<const unsigned char*>(image.data()), image.size()});
  const pe::headers headers = pe::read_headers(file);
  return static_cast<std::uint16_t>(static_cast<unsigned char>(image[headers.optional_offset + pe::subsystem_field]) |
                                    static_cast<unsigned char>(image[headers.optional_offset + pe::subsystem_field + 1])
                                        << 8);
}

struct option_case {
  std::vector<std::string> options;
  std::uint16_t subsystem;
  const char* execution_level;
  const char* description;
};

// Each option reaches the file, `info` shows it, and the same input with the
// same options gives the same bytes; without them everything is as before.
TEST(PackCommand, OptionsBeyondTheDefaultsAreWrittenShownAndReproducible) {
  // The first row adds no option and so pins the defaults: GUI, requireAdministrator and the
  // description "run Setup". The last one combines three options, to show that none undoes
  // another.
  const option_case cases[] = {
      {{}, pe::subsystem_gui, "requireAdministrator", "run Setup"},
      {{"--console"}, pe::subsystem_console, "requireAdministrator", "run Setup"},
      {{"--execution-level", "asInvoker"}, pe::subsystem_gui, "asInvoker", "run Setup"},
      {{"--execution-level", "highestAvailable", "--console", "--description", "Map viewer"}, pe::subsystem_console,
       "highestAvailable", "Map viewer"},
  };
  for (const option_case& test : cases) {
    const application app;
    std::vector<std::string> arguments = app.pack_arguments();
    arguments.insert(arguments.end(), test.options.begin(), test.options.end());
    SCOPED_TRACE(arguments.back());
    ASSERT_EQ(run_packer(arguments).status, 0);
    const std::string first = read_file(app.output);
    EXPECT_EQ(subsystem_of(first), test.subsystem);
    const command_result info = run_packer({"info", app.output.string()});
    EXPECT_NE(info.output.find(std::string("execution level:    ") + test.execution_level + "\n"), std::string::npos)
        << info.output;
    EXPECT_NE(info.output.find(std::string("FileDescription:    ") + test.description + "\n"), std::string::npos)
        << info.output;
    EXPECT_NE(info.output.find(std::string("subsystem:          ") +
                               (test.subsystem == pe::subsystem_console ? "console" : "GUI") + "\n"),
              std::string::npos)
        << info.output;
    const command_result json = run_packer({"info", "--json", app.output.string()});
    EXPECT_NE(json.output.find("\"long_path_aware\": true"), std::string::npos) << json.output;
    expect_the_same_bytes_again(app, arguments);
  }
}

TEST(PackCommand, AnUnknownExecutionLevelIsAUsageError) {
  const application app;
  std::vector<std::string> arguments = app.pack_arguments();
  arguments.insert(arguments.end(), {"--execution-level", "admin"});
  expect_refusal(app, arguments, status_usage,
                 "--execution-level 'admin' is not asInvoker, highestAvailable or requireAdministrator");
}

TEST(Help, TheOverviewListsEveryCommand) {
  const command_result help = run_packer({"--help"});
  EXPECT_EQ(help.status, 0);
  // The newline and two spaces in front tie each name to the start of a line, so a mention in
  // running text does not count.
  for (const char* command : {"\n  pack ", "\n  list ", "\n  extract ", "\n  info "}) {
    EXPECT_NE(help.output.find(command), std::string::npos) << command << help.output;
  }
}

}  // namespace

namespace {

// A pattern that leaves nothing out is named on standard error even
// without a terminal, and the pack goes on; --verbose lists what was left
// out.
TEST(PackCommand, AnExclusionThatMatchesNothingIsNamedAndWhatIsLeftOutListedWhenVerbose) {
  const application app;
  app.tree.write("app/debug/run.pdb", "symbols");
  std::vector<std::string> arguments = app.pack_arguments();
  // DEBUG matches the folder debug, as case does not count. *.pbd has two letters swapped and
  // matches nothing, though run.pdb is there.
  arguments.insert(arguments.end(), {"--exclude", "DEBUG", "--exclude", "*.pbd"});
  const command_result packed = run_packer(arguments);
  ASSERT_EQ(packed.status, 0) << packed.error;
  EXPECT_EQ(packed.error, "feldro-onefile: warning: --exclude '*.pbd' matches nothing under '" + app.folder.string() +
                              "'\n");
  arguments.push_back("--verbose");
  const command_result verbose = run_packer(arguments);
  ASSERT_EQ(verbose.status, 0) << verbose.error;
  EXPECT_NE(verbose.error.find("left out: debug\n"), std::string::npos) << verbose.error;
  EXPECT_EQ(run_packer({"list", app.output.string()}).output.find("run.pdb"), std::string::npos);
}

// The options reach the entries: what --exclude leaves out is not listed,
// what --add places is, where it says.
TEST(PackCommand, ExclusionsAndAdditionsShowInTheListing) {
  const application app;
  app.tree.write("app/debug/run.pdb", "symbols");
  const fs::path license = app.tree.write("elsewhere/LICENSE", "license");
  std::vector<std::string> arguments = app.pack_arguments();
  // With = the text after it is the place in the package; without it the file goes to the top
  // under its own name. So one file is added twice, under two names.
  arguments.insert(arguments.end(), {"--exclude", "debug", "--exclude", "*.pdb", "--add",
                                     license.string() + "=legal/LICENSE.txt", "--add", license.string()});
  const command_result packed = run_packer(arguments);
  ASSERT_EQ(packed.status, 0) << packed.error;
  const command_result list = run_packer({"list", app.output.string()});
  // Skips the first line. The total adds 18 to the program's size: 7 + 4 + 7 bytes for the three
  // entries listed here, the program being the fourth.
  EXPECT_EQ(list.output.substr(list.output.find('\n') + 1),
            "           7  LICENSE\n"
            "           4  data\\readme.txt\n"
            "           7  legal\\LICENSE.txt\n"
            "4 entries, " +
                std::to_string(program_headers().size() + 18) + " bytes\n");
  expect_the_same_bytes_again(app, arguments);
}

}  // namespace

namespace {

// For CI: one object at the end, whose digest is the file's.
TEST(PackCommand, JsonReportsTheOutputItsSizesAndItsDigest) {
  const application app;
  std::vector<std::string> arguments = app.pack_arguments();
  arguments.push_back("--json");
  const command_result packed = run_packer(arguments);
  ASSERT_EQ(packed.status, 0) << packed.error;
  // The digest comes from a separate tool, so the packer is not checked against its own
  // arithmetic.
  const command_result digest = run_command({"sha256sum", app.output.string()});
  ASSERT_EQ(digest.status, 0);
  const std::string expected_start = "{\"output\": \"" + app.output.string() + "\", \"entries\": 2, \"unpacked_size\": " +
                                     std::to_string(program_headers().size() + 4) + ", \"compressed_size\": ";
  EXPECT_EQ(packed.output.substr(0, expected_start.size()), expected_start) << packed.output;
  EXPECT_NE(packed.output.find(", \"size\": " + std::to_string(fs::file_size(app.output)) + ", "), std::string::npos)
      << packed.output;
  // sha256sum prints 64 hexadecimal digits before the file name. The closing brace in the pattern
  // also shows that the digest is the object's last member.
  EXPECT_NE(packed.output.find("\"sha256\": \"" + digest.output.substr(0, 64) + "\"}\n"), std::string::npos)
      << packed.output;
  EXPECT_EQ(packed.output.find('\n'), packed.output.size() - 1);
}

}  // namespace

namespace {

// Icon files store numbers with the low byte first: 256 becomes 00 01.
void put16(std::string& out, unsigned value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

// Low half first, to keep the same byte order across four bytes: 54 becomes 36 00 00 00.
void put32(std::string& out, unsigned value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

struct ico_image {
  unsigned size;  // 256 written as 0
  unsigned bits;
  std::string data;
};

// An .ico file holding these images, in this order.
std::string ico_file(const std::vector<ico_image>& images) {
  std::string file;
  put16(file, 0);
  put16(file, 1);
  put16(file, static_cast<unsigned>(images.size()));
  // Image data starts after the 6-byte header and 16 bytes of directory for each image: with three
  // images at 6 + 48 = 54.
  unsigned offset = 6 + 16 * static_cast<unsigned>(images.size());
  for (const ico_image& image : images) {
    file += static_cast<char>(image.size == 256 ? 0 : image.size);
    file += static_cast<char>(image.size == 256 ? 0 : image.size);
    file += '\0';
    file += '\0';
    put16(file, 1);
    put16(file, image.bits);
    put32(file, static_cast<unsigned>(image.data.size()));
    put32(file, offset);
    offset += static_cast<unsigned>(image.data.size());
  }
  for (const ico_image& image : images) {
    file += image.data;
  }
  return file;
}

// A bitmap image as an .ico holds it: BITMAPINFOHEADER, then pixels.
std::string bitmap(unsigned size) {
  std::string data;
  put32(data, 40);
  put32(data, size);
  // An icon's bitmap header counts the colour rows and the mask rows together, so the height is
  // doubled: 64 for a size of 32.
  put32(data, 2 * size);
  put16(data, 1);
  put16(data, 32);
  // 16 of the header's 40 bytes are written by now; these 24 zeros fill it up.
  data += std::string(24, '\0');
  // 4 bytes of colour for each pixel, then one mask bit for each: at size 32 that is 4096 + 128
  // bytes.
  return data + std::string(size * size * 4 + size * size / 8, '\x7f');
}

TEST(PackCommand, AnIcoIconKeepsAllItsImages) {
  const application app;
  const fs::path icon = app.tree.write(
      "app.ico", ico_file({{256, 32, png(256, 256, 8, 6)}, {32, 32, bitmap(32)}, {16, 32, bitmap(16)}}));
  std::vector<std::string> arguments = app.pack_arguments();
  arguments.insert(arguments.end(), {"--icon", icon.string()});
  const command_result packed = run_packer(arguments);
  ASSERT_EQ(packed.status, 0) << packed.error;
  const command_result info = run_packer({"info", app.output.string()});
  // The order of the file is kept, and the 0 stored for 256 is read back as 256.
  EXPECT_NE(info.output.find("icons:              256 x 256 (32 bits), 32 x 32 (32 bits), 16 x 16 (32 bits)\n"),
            std::string::npos)
      << info.output;
  expect_the_same_bytes_again(app, arguments);
}

TEST(PackCommand, ABrokenIcoIsRefusedWithWhatIsWrong) {
  const application app;
  std::string outside = ico_file({{32, 32, bitmap(32)}});
  // The directory still gives the full length, so the image now reaches 10 bytes past the file's
  // end.
  outside.resize(outside.size() - 10);
  // The first row is cut at 20 bytes, inside the one directory entry that ends at 22 (6 + 16). The
  // last has a sound directory, but its 100 letters start neither with a PNG signature nor with a
  // bitmap header.
  const struct {
    std::string content;
    const char* reason;
  } icons[] = {
      {ico_file({{32, 32, bitmap(32)}}).substr(0, 20), "its directory is cut short"},
      {outside, "image 1 lies outside the file"},
      {ico_file({{32, 32, std::string(100, 'x')}}), "image 1 is neither a PNG nor a bitmap"},
  };
  for (const auto& icon : icons) {
    const fs::path file = app.tree.write("broken.ico", icon.content);
    std::vector<std::string> arguments = app.pack_arguments();
    arguments.insert(arguments.end(), {"--icon", file.string()});
    expect_refusal(app, arguments, status_failure, icon.reason);
  }
}

}  // namespace
