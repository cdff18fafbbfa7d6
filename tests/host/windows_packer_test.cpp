/*
 * Runs the Windows packer under Wine and, for the same input, mostly the Linux packer too, then
 * compares files, printed text and exit status. Each test builds its own windows_application,
 * whose folder is the input, and names its outputs elsewhere in the same temporary tree.
 * pack_arguments gives one command in either path form, so that both packers get the same request.
 * The tests of links, long paths, the progress line and a killed packer look at the Windows packer
 * alone, by its messages and by what it leaves on disk.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/support/packer_run.h"
#include "tests/host/support/png_file.h"
#include "tests/host/support/temporary_tree.h"

// The Windows build's packer, run under Wine: every command on real
// folders, with paths as Windows users write them, giving the bytes the
// Linux packer gives.
namespace {

namespace fs = std::filesystem;

// An application folder of the example's program and its greeting, with
// names that are not ASCII, spaces and nested directories.
struct windows_application {
  // The folder has to exist before copy_file, which makes no directories; tree.write makes its
  // own. The result is six files: the program, the greeting, the two with names beyond ASCII, the
  // log and the readme. Tests count on that number and on these names, so a file added here
  // changes what they expect.
  windows_application() {
    fs::create_directories(folder);
    fs::copy_file(windows_build_file("examples/hello/app/hello.exe"), program);
    tree.write("my app \xE2\x9C\x93/data/greeting.txt", "Hello\n");
    // The literals are split because a \x escape takes in every hexadecimal digit after it:
    // without the break, the "e" of "es" would become part of \xA9.
    tree.write("my app \xE2\x9C\x93/donn\xC3\xA9" "es/a b/\xC3\x9Cn\xC3\xAF" "c\xC3\xB6" "d\xC3\xA9 \xE2\x9C\x93.txt",
               "unicode");
    tree.write("my app \xE2\x9C\x93/\xE6\x96\x87\xE4\xBB\xB6/deep/er/est.bin", std::string(70000, 'x'));
    tree.write("my app \xE2\x9C\x93/logs/today.log", "log");
    tree.write("my app \xE2\x9C\x93/docs/readme.md", "docs");
    fs::create_directories(run_directory);
  }

  // Members are initialised in the order they stand here, and each path below is built from the
  // ones above it, so tree has to stay first and folder before program.
  temporary_tree tree;
  fs::path folder = tree / "my app \xE2\x9C\x93";
  fs::path program = folder / "Gr\xC3\xBC\xC3\x9F" "e.exe";
  // Handed to the Windows packer's runs. It lies beside the input folder, so nothing that lands in
  // it can get into a pack.
  fs::path run_directory = tree / "run";
};

// The place of each word matters to callers: further options go at the end, and one test
// overwrites element 2, the value of --main.
std::vector<std::string> pack_arguments(const fs::path& main, const fs::path& folder, const fs::path& output,
                                        bool windows) {
  const auto shown = [windows](const fs::path& path) { return windows ? windows_path(path) : path.string(); };
  return {"pack", "--main", shown(main), "--input", shown(folder), "--output", shown(output)};
}

// cmp exits with 0 for equal files, 1 for different ones and more than 1 when it can't read one,
// so a missing file counts as different.
bool same_bytes(const fs::path& left, const fs::path& right) {
  return run_command({"cmp", "-s", left.string(), right.string()}).status == 0;
}

// Blocks of random bytes, each repeated with a few changes, so that zstd has
// work at every level but the test does not wait long for it.
void write_large_file(const fs::path& path, std::uint64_t mebibytes) {
  // The parent directory has to exist already, as opening a stream doesn't make it.
  std::ofstream out(path, std::ios::binary);
  std::vector<char> block(1 << 20);
  unsigned state = 7;
  for (char& byte : block) {
    // A fixed seed and unsigned arithmetic, which wraps by definition, give the same bytes in
    // every run. The byte is taken from bit 16 up because the low bits of such a generator repeat
    // after short periods.
    state = state * 1103515245u + 12345u;
    byte = static_cast<char>(state >> 16);
  }
  for (std::uint64_t index = 0; index < mebibytes; ++index) {
    // The change stays in the block, so each copy differs from the one before it in a single byte:
    // byte 0 for the first copy, byte 1 for the second, and so on.
    block[index % block.size()] ^= 0x5A;
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
}

TEST(WindowsPacker, PacksListsExtractsAndInspectsARealFolderAndTheResultRuns) {
  windows_application app;
  const fs::path large = app.folder / "big files/several hundred MB.bin";
  fs::create_directories(large.parent_path());
  // 320 blocks of 1048576 bytes are 335544320 bytes, the size looked for in the listing below.
  write_large_file(large, 320);
  const fs::path packed = app.tree / "out \xE2\x9C\x93/Gr\xC3\xBC\xC3\x9F" "e packed.exe";
  fs::create_directories(packed.parent_path());

  std::vector<std::string> pack = pack_arguments(app.program, app.folder, packed, true);
  pack.push_back("--json");
  const command_result packing = run_windows_packer(pack, app.run_directory);
  ASSERT_EQ(packing.status, 0) << packing.error;
  // JSON writes a backslash as two. The pattern matches one backslash and the replacement is two,
  // so Z:\a is looked for as Z:\\a.
  EXPECT_NE(packing.output.find("\"output\": \"" + std::regex_replace(windows_path(packed), std::regex("\\\\"),
                                                                      "\\\\") + "\""),
            std::string::npos)
      << packing.output;
  // The six files of windows_application and the large one.
  EXPECT_NE(packing.output.find("\"entries\": 7,"), std::string::npos) << packing.output;

  // The Linux packer gives the same file (of the same name: the version
  // block holds it), and both report its digest.
  const fs::path linux_packed = app.tree / "linux" / packed.filename();
  fs::create_directories(linux_packed.parent_path());
  std::vector<std::string> linux_pack = pack_arguments(app.program, app.folder, linux_packed, false);
  linux_pack.push_back("--json");
  const command_result linux_packing = run_packer(linux_pack);
  ASSERT_EQ(linux_packing.status, 0) << linux_packing.error;
  EXPECT_TRUE(same_bytes(packed, linux_packed));
  // Takes everything from the key to the end of the output, so that whatever is printed after the
  // digest has to agree as well. The output paths, which differ, must therefore come before the
  // key. If the key is missing, find gives npos and substr throws, which fails the test.
  const auto digest = [](const std::string& json) { return json.substr(json.find("\"sha256\"")); };
  EXPECT_EQ(digest(packing.output), digest(linux_packing.output));

  // The file path is appended after these words, in the form each packer takes. Both read the one
  // file the Windows packer made, and their text has to be equal byte for byte, so the path as
  // given can't be part of it.
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"list"}, {"list", "--json"}, {"info"}, {"info", "--json"}}) {
    SCOPED_TRACE(command.back());
    std::vector<std::string> on_windows = command;
    on_windows.push_back(windows_path(packed));
    std::vector<std::string> on_linux = command;
    on_linux.push_back(packed.string());
    const command_result windows = run_windows_packer(on_windows, app.run_directory);
    EXPECT_EQ(windows.status, 0) << windows.error;
    EXPECT_EQ(windows.output, run_packer(on_linux).output);
  }
  const command_result listing = run_windows_packer({"list", windows_path(packed)}, app.run_directory);
  // The program stands in the listing under its bare name, and the names below it use backslashes,
  // from the Linux packer too, as both listings were found equal above.
  EXPECT_NE(listing.output.find("  Gr\xC3\xBC\xC3\x9F" "e.exe  (program)\n"), std::string::npos) << listing.output;
  EXPECT_NE(listing.output.find("   335544320  big files\\several hundred MB.bin\n"), std::string::npos)
      << listing.output;
  EXPECT_NE(listing.output.find("  donn\xC3\xA9" "es\\a b\\\xC3\x9Cn\xC3\xAF" "c\xC3\xB6" "d\xC3\xA9 \xE2\x9C\x93.txt\n"),
            std::string::npos)
      << listing.output;

  const fs::path extracted = app.tree / "extracted \xE2\x9C\x93";
  const command_result extracting =
      run_windows_packer({"extract", windows_path(packed), windows_path(extracted)}, app.run_directory);
  ASSERT_EQ(extracting.status, 0) << extracting.error;
  EXPECT_EQ(extracting.output, "");
  // The walk goes over the source folder, so a file the extraction left out fails too: cmp can't
  // open it and same_bytes is false.
  for (const auto& entry : fs::recursive_directory_iterator(app.folder)) {
    if (entry.is_regular_file()) {
      SCOPED_TRACE(entry.path().string());
      EXPECT_TRUE(same_bytes(entry.path(), extracted / entry.path().lexically_relative(app.folder)));
    }
  }

  const command_result run = run_under_wine(packed, {"world"}, app.run_directory);
  EXPECT_EQ(run.status, 0) << run.error;
  // rfind from position 0 can only match at the very start, so this asks what the output begins
  // with and lets more follow.
  EXPECT_EQ(run.output.rfind("Hello, world!\r\n", 0), 0u) << run.output;
}

// Packs one folder with each option set, once by each packer, and expects equal files. Both
// outputs are called packed.exe in folders of their own, because the version block holds the file
// name and different names would give different bytes. Every round writes over the files of the
// round before; the status checks come first, so that a failed pack can't pass by way of older
// files.
TEST(WindowsPacker, GivesTheLinuxPackersBytesForEveryOptionSet) {
  windows_application app;
  const fs::path extra = app.tree.write("elsewhere/extra dll.dll", "not really a DLL");
  const fs::path icon = fs::path(FELDRO_SOURCE_DIR) / "art/default-icon.png";
  struct option_set {
    const char* name;
    // The options beyond --main, --input and --output, for the Windows
    // packer (true) or the Linux one.
    std::function<std::vector<std::string>(bool)> options;
  };
  const auto shown = [](const fs::path& path, bool windows) { return windows ? windows_path(path) : path.string(); };
  const option_set sets[] = {
      {"defaults", [](bool) { return std::vector<std::string>{}; }},
      {"fastest level", [](bool) { return std::vector<std::string>{"--level", "1"}; }},
      {"highest level", [](bool) { return std::vector<std::string>{"--level", "19"}; }},
      {"texts, console, execution level",
       [](bool) {
         return std::vector<std::string>{"--company",     "Ex\xC3\xA4mple Ltd", "--product",    "V\xC3\xAF" "ewer",
                                         "--version",     "2.3.4.5",           "--description", "A viewer \xE2\x9C\x93",
                                         "--console",     "--execution-level", "asInvoker"};
       }},
      {"icon", [&](bool windows) { return std::vector<std::string>{"--icon", shown(icon, windows)}; }},
      {"exclusions and additions",
       [&](bool windows) {
         return std::vector<std::string>{"--exclude", "*.log", "--exclude", "docs/*.md",
                                         "--add", shown(extra, windows) + "=lib/render.dll"};
       }},
      {"exclusions as users write them, one matching nothing",
       [](bool) {
         // Other letter case, a backslash, a leading "./" and a pattern that matches nothing are
         // all accepted: the status checks below want 0 from both packers.
         return std::vector<std::string>{"--exclude", "DOCS\\*.MD", "--exclude", "./**/today.LOG",
                                         "--exclude",  "**/nothing-*"};
       }},
      {"fixed arguments, a short version",
       [](bool) { return std::vector<std::string>{"--args", "app.py \"two words\"", "--version", "2.1"}; }},
      {"splash", [&](bool windows) { return std::vector<std::string>{"--splash", shown(icon, windows)}; }},
  };
  for (const option_set& set : sets) {
    SCOPED_TRACE(set.name);
    const fs::path on_windows = app.tree / "windows/packed.exe";
    const fs::path on_linux = app.tree / "linux/packed.exe";
    fs::create_directories(on_windows.parent_path());
    fs::create_directories(on_linux.parent_path());
    std::vector<std::string> windows = pack_arguments(app.program, app.folder, on_windows, true);
    std::vector<std::string> windows_options = set.options(true);
    windows.insert(windows.end(), windows_options.begin(), windows_options.end());
    std::vector<std::string> linux = pack_arguments(app.program, app.folder, on_linux, false);
    std::vector<std::string> linux_options = set.options(false);
    linux.insert(linux.end(), linux_options.begin(), linux_options.end());
    const command_result windows_result = run_windows_packer(windows, app.run_directory);
    ASSERT_EQ(windows_result.status, 0) << windows_result.error;
    const command_result linux_result = run_packer(linux);
    ASSERT_EQ(linux_result.status, 0) << linux_result.error;
    EXPECT_TRUE(same_bytes(on_windows, on_linux));
    // sha256sum prints 64 hexadecimal digits and then the file name. The cut drops the names,
    // which differ.
    EXPECT_EQ(run_command({"sha256sum", on_windows.string()}).output.substr(0, 64),
              run_command({"sha256sum", on_linux.string()}).output.substr(0, 64));
  }
}

// Under Wine the links are Linux links, which Windows programs see as
// reparse points in a listing but open straight through.
TEST(WindowsPacker, ExtractNeverWritesThroughLinksInTheDirectory) {
  windows_application app;
  const fs::path outside_file = app.tree.write("outside/file.txt", "outside");
  const fs::path out = app.tree / "out";
  fs::create_directories(out);
  // Two kinds of link wait where the extraction has to write: one in place of a directory the pack
  // needs, one in place of the program file. The first would lead data/greeting.txt into the
  // outside folder, the second would overwrite outside/file.txt.
  fs::create_symlink(app.tree / "outside", out / "data");
  fs::create_symlink(outside_file, out / "Gr\xC3\xBC\xC3\x9F" "e.exe");
  const fs::path packed = app.tree / "packed.exe";
  // Packed by the Linux packer, so that only the extraction depends on the Windows build.
  ASSERT_EQ(run_packer(pack_arguments(app.program, app.folder, packed, false)).status, 0);

  const command_result result = run_windows_packer({"extract", windows_path(packed), windows_path(out)},
                                                   app.run_directory);
  // The two links end differently: the one in place of a directory stops the extraction with an
  // error, while the one in place of a file is replaced by a regular file. The checks below show
  // the program complete and the files behind the links untouched.
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.error, "feldro-onefile: error: cannot make the directory '" + windows_path(out / "data") +
                              "': a link stands in its place, which is never followed\n");
  EXPECT_EQ(read_file(outside_file), "outside");
  EXPECT_EQ(names_in(app.tree / "outside"), "file.txt");
  EXPECT_FALSE(fs::is_symlink(out / "Gr\xC3\xBC\xC3\x9F" "e.exe"));
  EXPECT_TRUE(same_bytes(out / "Gr\xC3\xBC\xC3\x9F" "e.exe", app.program));
  // names_in sorts by byte value, so the capital G comes before the small d.
  EXPECT_EQ(names_in(out), "Gr\xC3\xBC\xC3\x9F" "e.exe data") << "no temporary file is left";
}

// What the Linux packer says, with the paths in Windows form.
TEST(WindowsPacker, SaysWhatTheLinuxPackerSaysWithWindowsPaths) {
  windows_application app;
  const fs::path missing = app.folder / "missing.exe";
  const fs::path inside = app.folder / "packed.exe";
  const fs::path other = app.tree.write("elsewhere/greeting.txt", "other");
  const fs::path missing_folder = app.tree / "no such folder";
  const fs::path text_splash = app.tree.write("elsewhere/splash.png", "not a picture");
  const fs::path large_splash = app.tree / "elsewhere/large.png";
  // Four bytes for each pixel: 2049 * 16 * 4 = 131136.
  write_png(large_splash, 2049, 16, std::vector<unsigned char>(2049 * 16 * 4, 0x80));
  // At four bytes a pixel, a picture of 16 by 16 inflates to 16 rows of one filter byte and 64
  // bytes, 1040 in all. This one's data is 4194304 zeros, which compress to a small file.
  const fs::path inflating_splash = app.tree.write(
      "elsewhere/inflating.png", png_with_image_data(16, 16, std::string(4 << 20, '\0')));
  // The first 33 bytes of a PNG are its signature (8) and the whole IHDR chunk (4 length, 4 type,
  // 13 data, 4 checksum). After them comes an IDAT chunk that claims 0xFFFFFFF0, or 4294967280,
  // bytes where only 16 follow. Adding 16 or more to such a length wraps round in 32 bits.
  const fs::path claiming_splash =
      app.tree.write("elsewhere/claiming.png", read_file(inflating_splash).substr(0, 33) +
                                                   std::string("\xFF\xFF\xFF\xF0IDAT", 8) + std::string(16, 'x'));
  struct mistake {
    const char* name;
    std::function<std::vector<std::string>(bool)> arguments;
  };
  const auto shown = [](const fs::path& path, bool windows) { return windows ? windows_path(path) : path.string(); };
  const mistake mistakes[] = {
      {"missing main program", [&](bool windows) { return pack_arguments(missing, app.folder, app.tree / "o.exe", windows); }},
      {"output inside the input", [&](bool windows) { return pack_arguments(app.program, app.folder, inside, windows); }},
      {"output on the main program",
       [&](bool windows) { return pack_arguments(app.program, app.folder, app.program, windows); }},
      {"two files of one name",
       [&](bool windows) {
         std::vector<std::string> arguments = pack_arguments(app.program, app.folder, app.tree / "o.exe", windows);
         // The folder already holds data/greeting.txt. The two names differ only in letter case,
         // which makes them one name on Windows, and the Linux packer has to refuse them as well.
         arguments.insert(arguments.end(), {"--add", shown(other, windows) + "=data/GREETING.txt"});
         return arguments;
       }},
      {"a file that is no packed program",
       [&](bool windows) { return std::vector<std::string>{"list", shown(app.folder / "docs/readme.md", windows)}; }},
      {"an unknown option", [](bool) { return std::vector<std::string>{"pack", "--colour"}; }},
      {"a version of five numbers",
       [&](bool windows) {
         std::vector<std::string> arguments = pack_arguments(app.program, app.folder, app.tree / "o.exe", windows);
         arguments.insert(arguments.end(), {"--version", "1.2.3.4.5"});
         return arguments;
       }},
      {"an output that is a directory",
       [&](bool windows) { return pack_arguments(app.program, app.folder, app.tree.path(), windows); }},
      {"an output whose folder is missing",
       [&](bool windows) { return pack_arguments(app.program, app.folder, missing_folder / "o.exe", windows); }},
      {"the main program named inside the input",
       [&](bool windows) {
         std::vector<std::string> arguments = pack_arguments(app.program, app.folder, app.tree / "o.exe", windows);
         // Element 2 is the value of --main. A bare file name has no separator and is the same in
         // both forms; the file exists inside the input folder but not under this relative path.
         arguments[2] = app.program.filename().string();
         return arguments;
       }},
      {"a splash that is no PNG",
       [&](bool windows) {
         std::vector<std::string> arguments = pack_arguments(app.program, app.folder, app.tree / "o.exe", windows);
         arguments.insert(arguments.end(), {"--splash", shown(text_splash, windows)});
         return arguments;
       }},
      {"a splash too large",
       [&](bool windows) {
         std::vector<std::string> arguments = pack_arguments(app.program, app.folder, app.tree / "o.exe", windows);
         arguments.insert(arguments.end(), {"--splash", shown(large_splash, windows)});
         return arguments;
       }},
      {"a splash whose image data inflates beyond its size",
       [&](bool windows) {
         std::vector<std::string> arguments = pack_arguments(app.program, app.folder, app.tree / "o.exe", windows);
         arguments.insert(arguments.end(), {"--splash", shown(inflating_splash, windows)});
         return arguments;
       }},
      {"a splash with a chunk longer than the file",
       [&](bool windows) {
         std::vector<std::string> arguments = pack_arguments(app.program, app.folder, app.tree / "o.exe", windows);
         arguments.insert(arguments.end(), {"--splash", shown(claiming_splash, windows)});
         return arguments;
       }},
      {"an exclusion of the main program",
       [&](bool windows) {
         std::vector<std::string> arguments = pack_arguments(app.program, app.folder, app.tree / "o.exe", windows);
         // In other letter case, beyond ASCII too: Windows' case for names.
         arguments.insert(arguments.end(), {"--exclude", "GR\xC3\x9C\xC3\x9F" "E.*"});
         return arguments;
       }},
  };
  for (const mistake& test : mistakes) {
    SCOPED_TRACE(test.name);
    const command_result windows = run_windows_packer(test.arguments(true), app.run_directory);
    const command_result linux = run_packer(test.arguments(false));
    // Checked by itself because the comparison after it would also hold if both packers wrongly
    // succeeded.
    EXPECT_NE(linux.status, 0);
    EXPECT_EQ(windows.status, linux.status);
    EXPECT_EQ(windows.output, "");
    std::string expected = linux.error;
    // Longer paths come before the folders they lie in. Were app.folder converted first, a message
    // naming app.folder/data/greeting.txt would have its front part in Windows form and its end
    // still with slashes, and the full path would no longer be found. A new path belongs before
    // any folder that contains it.
    for (const fs::path& path : {app.folder / "data/greeting.txt", other, missing, inside, app.program,
                                 app.folder / "docs/readme.md", missing_folder / "o.exe", missing_folder,
                                 app.tree / app.program.filename(), text_splash, large_splash, inflating_splash,
                                 claiming_splash, app.folder,
                                 app.tree.path()}) {
      // A message may name a path more than once, so each occurrence is converted.
      for (size_t at = expected.find(path.string()); at != std::string::npos;
           at = expected.find(path.string(), at + 1)) {
        expected.replace(at, path.string().size(), windows_path(path));
      }
    }
    EXPECT_EQ(windows.error, expected);
  }
}

// Wine takes paths of any length, as Windows does for a program whose
// manifest says so and a path in verbatim form: the packer makes every path
// verbatim, so the whole tree of over 260 units is packed and written back.
TEST(WindowsPacker, TakesPathsLongerThanMaxPath) {
  windows_application app;
  const auto deep_below = [](fs::path path) {
    // Six names of 50 letters and their separators come to 306 characters below the root, while
    // each single name stays well under the usual limit of 255 for one.
    for (int level = 0; level < 6; ++level) {
      path /= std::string(50, static_cast<char>('a' + level));
    }
    return path;
  };
  const fs::path input = deep_below(app.tree / "input");
  const fs::path output_folder = deep_below(app.tree / "output");
  const fs::path file = input / "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBB\xD0\xBE\xD0\xB6\xD0\xB5\xD0\xBD\xD0\xB8\xD0\xB5.txt";
  fs::create_directories(input);
  fs::create_directories(output_folder);
  // The unnamed stream is destroyed at the end of the statement, which writes and closes the file
  // before the packer reads it.
  std::ofstream(file) << "deep";
  fs::copy_file(app.program, input / "run.exe");
  // Makes sure the test still tests something. size() counts bytes, and a Cyrillic letter takes
  // two, but the folder names alone are 300 ASCII characters, so the path is also over 260 in
  // UTF-16 units.
  ASSERT_GT(windows_path(file).size(), 260u);
  const fs::path packed = output_folder / "packed.exe";
  const command_result packing =
      run_windows_packer(pack_arguments(input / "run.exe", input, packed, true), app.run_directory);
  ASSERT_EQ(packing.status, 0) << packing.error;
  const fs::path extracted = output_folder / "extracted";
  const command_result extracting =
      run_windows_packer({"extract", windows_path(packed), windows_path(extracted)}, app.run_directory);
  ASSERT_EQ(extracting.status, 0) << extracting.error;
  EXPECT_EQ(read_file(extracted / file.filename()), "deep");
  EXPECT_TRUE(same_bytes(extracted / "run.exe", app.program));
}

TEST(WindowsPacker, ShowsItsProgressLineOnAConsole) {
  windows_application app;
  // 64 MiB at level 19 keep the packer busy long enough for a progress line to be drawn.
  write_large_file(app.folder / "large.bin", 64);
  std::vector<std::string> arguments = pack_arguments(app.program, app.folder, app.tree / "o.exe", true);
  arguments.insert(arguments.end(), {"--level", "19"});
  const command_result result = run_windows_packer_on_terminal(arguments, app.run_directory);
  EXPECT_EQ(result.status, 0) << result.output;
  // Wine's console draws the line anew with control sequences of its own.
  const std::string drawn = std::regex_replace(result.output, std::regex("\x1b\\[[0-9;?]*[A-Za-z]|\r"), "");
  // Searched for only after the stripping, since a control sequence could stand in the middle of
  // the words. For example, ESC[?25l followed by "packing: " leaves just "packing: ".
  EXPECT_NE(drawn.find("packing: "), std::string::npos) << drawn;
  EXPECT_NE(drawn.find(" files, "), std::string::npos) << drawn;
}

// A Windows packer that is killed, however, leaves no partial file beside
// its output: the file is marked for deletion until it is complete.
TEST(WindowsPacker, AKilledPackLeavesNothingAndKeepsAnOlderOutput) {
  windows_application app;
  // The size and the slow level keep the packer at work while the parent waits for the partial
  // file and then kills it.
  write_large_file(app.folder / "large.bin", 256);
  const fs::path output = app.tree / "out/packed.exe";
  fs::create_directories(output.parent_path());
  std::ofstream(output) << "older";
  std::vector<std::string> arguments = pack_arguments(app.program, app.folder, output, true);
  arguments.insert(arguments.end(), {"--level", "19"});
  // run_windows_packer returns only when the packer has ended, so a child process makes the call
  // while this one watches the output folder.
  const pid_t packer = fork();
  if (packer == 0) {
    run_windows_packer(arguments, app.run_directory);
    // _exit runs no destructors. A normal return would destroy the child's copy of app and delete
    // the tree that the parent is still using.
    _exit(0);
  }
  // Until the partial file is there, then a little longer.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The older output is the only name in the folder until the partial file appears beside it. The
  // deadline keeps a packer that never makes one from hanging the test.
  while (names_in(output.parent_path()) == "packed.exe" && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Without a partial file, the check for leftovers at the end would prove nothing.
  EXPECT_NE(names_in(output.parent_path()), "packed.exe") << "the packer made no partial file";
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The tree's own name tells this packer from those of other tests.
  run_command({"pkill", "-KILL", "-f", "feldro-onefile.exe pack .*" + app.tree.path().filename().string()});
  // With the packer dead, the child's call returns and the child exits; this collects it.
  waitpid(packer, nullptr, 0);
  // Wine's server closes the killed program's handles a moment later.
  for (int round = 0; round < 100 && names_in(output.parent_path()) != "packed.exe"; ++round) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(names_in(output.parent_path()), "packed.exe");
  EXPECT_EQ(read_file(output), "older");
}

}  // namespace
