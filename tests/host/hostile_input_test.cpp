/*
 * Gives the packer bad arguments, executables patched after packing, a huge entry list and
 * signals, and checks the error text together with the files left on disk. Mistakes go through
 * `pack`, while the patched executables go to `list`, `info` and `extract`. The patches start from
 * the offset resource_root finds and follow the resource tree with u32_at before set_u16_at
 * changes a field. Where the moment matters, a file lease holds the packer still, or a slow input
 * keeps it busy until the signal comes.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "packer/io/byte_source.h"
#include "packer/pe/pe_headers.h"
#include "tests/support/test_scale.h"
#include "tests/host/support/application.h"
#include "tests/host/support/crafted_executable.h"
#include "tests/host/support/packer_run.h"
#include "tests/host/support/png_file.h"
#include "tests/host/support/temporary_tree.h"

// The packer's commands under crafted files and under the mistakes a user
// makes: each is refused with one line that names the thing, and nothing
// that must stay is changed.
namespace {

namespace fs = std::filesystem;

// One row of the table. `make` prepares the files first, so the state compared after the run is
// the one it leaves behind.
struct mistake {
  const char* name;
  // Changes the application and returns the packer's arguments.
  std::function<std::vector<std::string>(application&)> make;
  // A piece of the expected message, not the whole of it: several rows begin or end at a quote
  // because a temporary path stands there.
  const char* reason;
};

TEST(UserMistakes, AreRefusedWithTheirReasonAndChangeNothing) {
  const mistake mistakes[] = {
      {"batch file as main",
       [](application& app) { return app.pack_with(app.tree.write("app/run.bat", "@echo off\r\n"), app.output); },
       "is a script, which cannot be the main program: the packed program passes its own path as argument 0"},
      {"command script as main",
       [](application& app) { return app.pack_with(app.tree.write("app/RUN.CMD", "@echo off\r\n"), app.output); },
       "name the interpreter as --main and the script in --args (--main python.exe --args \"{dir}\\app.py\")"},
      {"DLL as main",
       [](application& app) {
         // This row and the next two vary the last two arguments of program_headers. The next row
         // is refused although its file is named .exe, so the name alone does not make a program.
         return app.pack_with(app.tree.write("app/lib.dll", program_headers(512, 0x8664, 0x2022)), app.output);
       },
       "is a DLL, not a program"},
      {"object file as main",
       [](application& app) {
         return app.pack_with(app.tree.write("app/obj.exe", program_headers(512, 0x8664, 0x0000)), app.output);
       },
       "is not marked as an executable image"},
      {"program for another machine",
       [](application& app) {
         // The second argument comes back in the message: 0x0166 here is expected there as
         // "machine 0x0166".
         return app.pack_with(app.tree.write("app/mips.exe", program_headers(512, 0x0166, 0x0022)), app.output);
       },
       "is for a machine Windows does not run (machine 0x0166"},
      {"text as main",
       [](application& app) { return app.pack_with(app.tree.write("app/notes.exe", "just text"), app.output); },
       "is not a Windows program"},
      {"output on the main program", [](application& app) { return app.pack_with(app.program, app.program); },
       "is the main program, which packing would overwrite"},
      {"output on another input",
       [](application& app) { return app.pack_with(app.program, app.data); },
       "is the input file '"},
      {"output inside the input folder",
       [](application& app) { return app.pack_with(app.program, app.folder / "packed.exe"); },
       "lies inside --input"},
      {"icon that is a FIFO",
       [](application& app) {
         // Nothing opens this FIFO for writing, so a plain blocking open for reading would wait
         // for ever. The row would then hang instead of failing.
         mkfifo((app.tree / "icon.png").c_str(), 0600);
         std::vector<std::string> arguments = app.pack_arguments();
         arguments.insert(arguments.end(), {"--icon", (app.tree / "icon.png").string()});
         return arguments;
       },
       "is not a regular file"},
      {"icon that is a device",
       [](application& app) {
         std::vector<std::string> arguments = app.pack_arguments();
         // Reading /dev/zero never reaches an end, so the refusal has to come from the kind of
         // file and not from how much was read.
         arguments.insert(arguments.end(), {"--icon", "/dev/zero"});
         return arguments;
       },
       "is not a regular file"},
      {"icon far too large",
       [](application& app) {
         std::vector<std::string> arguments = app.pack_arguments();
         // 17 << 20 is 17825792 bytes, one mebibyte above the 16777216 in the message. resize_file
         // extends the single written byte with zeros, so no large content is built in memory
         // here.
         fs::resize_file(app.tree.write("big.png", "x"), 17 << 20);
         arguments.insert(arguments.end(), {"--icon", (app.tree / "big.png").string()});
         return arguments;
       },
       "is larger than 16777216 bytes"},
      {"directory link in the input",
       [](application& app) {
         // The target is a real directory with a file in it, placed outside the input folder. The
         // refusal therefore concerns the link itself and not a broken target.
         fs::create_directories(app.tree / "elsewhere");
         app.tree.write("elsewhere/more.txt", "more");
         fs::create_directory_symlink(app.tree / "elsewhere", app.folder / "more");
         return app.pack_arguments();
       },
       "more': it is a link to a directory, which is not followed"},
      {"an input directory that does not exist",
       [](application& app) {
         std::vector<std::string> arguments = app.pack_arguments();
         // Index 4 must be the value that follows --input in pack_arguments. If the order of those
         // arguments changes, this row replaces the wrong one.
         arguments[4] = (app.tree / "nodir").string();
         return arguments;
       },
       "error: --input: the input directory '"},
      {"an icon that does not exist",
       [](application& app) {
         std::vector<std::string> arguments = app.pack_arguments();
         arguments.insert(arguments.end(), {"--icon", (app.tree / "nothere.ico").string()});
         return arguments;
       },
       "error: --icon: cannot read '"},
      {"a read-only output",
       [](application& app) {
         app.tree.write("out/packed.exe", "an older build");
         // The older output is written before its write bits are cleared. Root may write such a
         // file all the same, so under root a failing open would not reveal this mistake.
         fs::permissions(app.output, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
         return app.pack_arguments();
       },
       "' is read-only; make it writable (or remove it) and pack again"},
      {"escape sequence in a name",
       [](application& app) {
         // The hex escape stops at `[`, which is no hex digit, so the name holds the one byte 0x1b
         // followed by `[2Jb.txt`. A terminal would act on that sequence, hence the escaped form
         // in the message.
         app.tree.write("app/a\x1b[2Jb.txt", "escape");
         return app.pack_arguments();
       },
       "a\\u001b[2Jb.txt"},
  };
  for (const mistake& test : mistakes) {
    SCOPED_TRACE(test.name);
    // A new application for each row, because rows leave FIFOs, links and read-only files behind
    // that would disturb the next one.
    application app;
    const std::vector<std::string> arguments = test.make(app);
    // The snapshots are taken after `make`, so what a row sets up itself does not count as a
    // change made by the packer.
    const std::string program_before = read_file(app.program);
    const std::string data_before = read_file(app.data);
    const bool had_output = fs::exists(app.output);
    const std::string output_before = had_output ? read_file(app.output) : "";
    const command_result result = run_packer(arguments);
    expect_one_error_line(result, test.reason);
    EXPECT_EQ(result.error.find('\x1b'), std::string::npos) << "a raw escape reached the terminal";
    EXPECT_EQ(read_file(app.program), program_before);
    EXPECT_EQ(read_file(app.data), data_before);
    // The whole directory is compared, not just the output: a partial or temporary file left
    // beside it would show up as an extra name.
    EXPECT_EQ(names_in(app.output.parent_path()), had_output ? "packed.exe" : "");
    if (had_output) {
      EXPECT_EQ(read_file(app.output), output_before);
    }
    // Needed for the row whose output lies inside the input folder: that path is outside the
    // directory checked above.
    EXPECT_FALSE(fs::exists(app.folder / "packed.exe"));
  }
}

TEST(UserMistakes, ACollisionNamesBothSources) {
  application app;
  const fs::path other = app.tree.write("elsewhere/readme.txt", program_headers());
  app.tree.write("app/readme.txt", "inside");
  const command_result result = run_packer(app.pack_with(other, app.output));
  expect_one_error_line(result, "'readme.txt' (from '" + other.string() + "') and 'readme.txt' (from '" +
                                    (app.folder / "readme.txt").string() + "') would be the same file on Windows");
}

// As root every directory can be read: the packer runs as another user.
TEST(UserMistakes, AnUnreadableDirectoryIsNamed) {
  // `setpriv --version` probes for the tool. Without root it is not started at all, since || stops
  // at the first true side.
  if (getuid() != 0 || run_command({"setpriv", "--version"}).status != 0) {
    GTEST_SKIP() << "needs root and setpriv to run the packer as another user";
  }
  application app;
  // The other user has to get through these three directories. Otherwise the packer would fail on
  // one of them and the message would not name `closed`.
  fs::permissions(app.tree.path(), fs::perms::all);
  fs::permissions(app.folder, fs::perms::all);
  fs::permissions(app.output.parent_path(), fs::perms::all);
  app.tree.write("app/closed/secret.txt", "secret");
  // The mode is removed last, because the write above needs the directory to exist and to be open.
  fs::permissions(app.folder / "closed", fs::perms::none);
  // setpriv changes the ids and then runs the rest of its command line, so the packer's path
  // follows the options and the pack arguments follow the path.
  std::vector<std::string> arguments = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", FELDRO_PACKER};
  const std::vector<std::string> pack = app.pack_arguments();
  arguments.insert(arguments.end(), pack.begin() + 0, pack.end());
  const command_result result = run_command(arguments);
  expect_one_error_line(result, "cannot read '" + (app.folder / "closed").string() + "': Permission denied");
}

// An input replaced by a FIFO after the entries were collected and checked,
// before it is packed. A write lease on the icon holds the packer at its
// first open of it, which comes exactly there; the swap is made while it
// waits, so no timing decides what the packer finds.
TEST(UserMistakes, AnInputSwappedForAFifoIsRefusedAndDoesNotBlock) {
  application app;
  // An ordinary file while the entries are collected; its path is the one the FIFO takes over
  // later.
  const fs::path later = app.tree.write("app/z.txt", "last");
  const fs::path icon = app.tree / "icon.png";
  // 256 * 256 * 4 is 262144 bytes, four for each pixel. The icon has to be a good one, or the run
  // would end at it and never come to z.txt.
  write_png(icon, 256, 256, std::vector<unsigned char>(256 * 256 * 4, 0x80));
  mkfifo((app.tree / "pipe").c_str(), 0600);
  // The kernel sends SIGIO to the holder when another open conflicts with the lease, and the
  // default action of that signal would end the test process.
  signal(SIGIO, SIG_IGN);  // the lease's break is polled for instead
  const int held = open(icon.c_str(), O_RDWR | O_CLOEXEC);
  // Linux grants a write lease only while no other descriptor has the file open, so it is taken
  // before the packer starts.
  ASSERT_EQ(fcntl(held, F_SETLEASE, F_WRLCK), 0) << std::strerror(errno);
  std::vector<std::string> arguments = app.pack_arguments();
  arguments.insert(arguments.end(), {"--icon", icon.string()});
  command_result result;
  std::atomic<bool> ended = false;
  // run_packer returns when the packer has ended, so it runs in a thread while this one makes the
  // swap. `result` is read only after the join.
  std::thread packing([&] {
    result = run_packer(arguments);
    ended = true;
  });
  // Once another open starts to break the lease, F_GETLEASE no longer reports F_WRLCK. `ended`
  // stops the loop if the packer gives up before it reaches the icon.
  while (fcntl(held, F_GETLEASE) == F_WRLCK && !ended) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Read before the lease is given up: from then on the packer can finish at any moment, and
  // `ended` would no longer tell whether it had been waiting here.
  const bool held_at_the_icon = !ended;
  // rename puts the FIFO in the file's place in one step, so the path is never missing. It must
  // come before the unlock, which lets the packer go on.
  fs::rename(app.tree / "pipe", later);
  fcntl(held, F_SETLEASE, F_UNLCK);
  close(held);
  packing.join();
  // Asserted after the join, since returning earlier would destroy a thread that is still joinable
  // and so terminate the process.
  ASSERT_TRUE(held_at_the_icon) << result.error;
  expect_one_error_line(result, "'" + later.string() + "' changed while packing");
  EXPECT_EQ(names_in(app.output.parent_path()), "");
}

// The resource directory of `path`, for patching: where the root table is.
std::uint64_t resource_root(const std::string& bytes) {
  // The directory gives an address in the loaded image; rva_to_offset turns it into a position in
  // the file, which is what the patches index.
  const memory_source file({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
  const pe::headers image = pe::read_headers(file);
  const pe::data_directory directory = image.directory(pe::resource_directory);
  return pe::rva_to_offset(image, directory.rva, 16, "resource directory");
}

// Reads four bytes, lowest first, by starting at the highest: 0A 00 00 00 gives 0, 0, 0 and then
// 10. Without the cast to unsigned char, a byte from 0x80 up could be sign-extended and spoil the
// upper bits. The caller must keep at + 3 inside the string.
std::uint32_t u32_at(const std::string& bytes, std::uint64_t at) {
  std::uint32_t value = 0;
  for (int index = 3; index >= 0; --index) {
    value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::uint64_t>(index)]);
  }
  return value;
}

// Writes the low byte first and touches two bytes only, so in a four-byte field the upper half
// stays as it was.
void set_u16_at(std::string& bytes, std::uint64_t at, std::uint16_t value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>(value >> 8);
}

// A packed executable whose resource tree was changed after packing.
struct crafted_case {
  const char* name;
  // Works in place on a copy of the packed bytes. It returns void, as gtest's ASSERT macros
  // require, and a failed one leaves the patch but not the test.
  std::function<void(std::string& bytes, std::uint64_t root)> patch;
  const char* reason;
};

// The good file is packed once and read into memory; each case patches its own copy, so a patch
// cannot carry over into the next case.
TEST(HostileExecutables, AreRefusedByEveryInspector) {
  application app;
  ASSERT_EQ(run_packer(app.pack_arguments()).status, 0);
  const std::string packed = read_file(app.output);
  const crafted_case cases[] = {
      {"attached data in two languages",
       [](std::string& bytes, std::uint64_t root) {
         // Root: icon 3, attached data 10, ...; its id table holds 27 alone,
         // whose language table now counts two entries.
         const std::uint32_t named = static_cast<unsigned char>(bytes[root + 12]);
         // Entries take 8 bytes, start 16 bytes into the table, and the named ones come before
         // those with ids. With no named entries the second id entry is at root + 16 + 8 * 1,
         // which is root + 24.
         const std::uint64_t type_entry = root + 16 + 8 * (named + 1);
         ASSERT_EQ(u32_at(bytes, type_entry), 10u);
         // The second word of an entry counts from the root and not from the table it stands in.
         // Its top bit marks a subtable, so it is masked off before the addition.
         const std::uint64_t ids = root + (u32_at(bytes, type_entry + 4) & 0x7FFFFFFF);
         ASSERT_EQ(u32_at(bytes, ids + 16), 27u);
         const std::uint64_t languages = root + (u32_at(bytes, ids + 20) & 0x7FFFFFFF);
         // Only the count of id entries at byte 14 is raised; no second language entry is written
         // behind the first.
         set_u16_at(bytes, languages + 14, 2);
       },
       "resource 10 27 in 2 languages: the launcher could run either"},
      {"a type named twice",
       [](std::string& bytes, std::uint64_t root) {
         // The icon's type entry made a second entry of the attached data's.
         ASSERT_EQ(u32_at(bytes, root + 16), 3u);
         // The id changes from 3 to 10 through its low half, while the entry still leads to the
         // icon's subtable. Two entries now answer to type 10.
         set_u16_at(bytes, root + 16, 10);
       },
       "holds the entry 10 twice: the launcher could run either"},
  };
  for (const crafted_case& test : cases) {
    SCOPED_TRACE(test.name);
    std::string bytes = packed;
    test.patch(bytes, resource_root(bytes));
    const fs::path crafted = app.tree / "crafted.exe";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // packer opens it.
    std::ofstream(crafted, std::ios::binary) << bytes;
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"list", crafted.string()}, {"list", "--json", crafted.string()},
          {"info", crafted.string()}, {"extract", crafted.string(), (app.tree / "out-dir").string()}}) {
      SCOPED_TRACE(command.front());
      expect_one_error_line(run_packer(command), test.reason);
    }
    // The refusal has to come before extract makes its directory, not just before it writes a
    // file.
    EXPECT_FALSE(fs::exists(app.tree / "out-dir"));
  }
}

// 50 million empty entries in a few hundred kilobytes: listing them takes
// memory bounded by the format, as the test measures it around the packer.
// Five million entries already take far more than the bound if a reader
// keeps a few bytes of each.
TEST(HostileExecutablesAtScale, ManyEntriesAreListedInBoundedMemory) {
  const temporary_tree tree;
  // The expected total below is computed from `entries`, so it holds for whatever count scaled
  // returns.
  const long entries = scaled(5'000'000);
  std::string stream = stream_entry(u"run.exe", "r");
  const std::string empty = stream_entry(u"e", "");
  // Reserved in advance so that millions of appends do not keep regrowing and copying the string.
  stream.reserve(stream.size() + static_cast<size_t>(entries) * empty.size() + 2);
  for (long index = 0; index < entries; ++index) {
    stream += empty;
  }
  stream += stream_end();
  const fs::path packed = tree / "many.exe";
  write_executable_with(packed, attached_data_of(stream));
  stream.clear();
  stream.shrink_to_fit();
  // The empty word disappears when the shell splits the line, so the first pass asks for the text
  // form.
  for (const char* json : {"", "--json"}) {
    SCOPED_TRACE(json);
    // tail keeps the last 40 bytes, enough to see that the listing came to its end without storing
    // millions of lines.
    const std::string line = std::string("exec '") + FELDRO_PACKER + "' list " + json + " '" + packed.string() +
                             "' | tail -c 40 >'" + (tree / "tail.txt").string() + "'";
    // %M is the peak resident size in KiB. It covers the largest process among sh and the children
    // it waited for, so the packer cannot be above the figure.
    const command_result result = run_command({"/usr/bin/time", "-f", "%M", "sh", "-c", line});
    ASSERT_EQ(result.status, 0) << result.error;
    // The figure is the last line of the error output, and searching from size - 2 steps over the
    // final newline. For "x\n5120\n" the newline at 1 is found and the number starts at 2. With a
    // single line rfind gives npos, and npos + 1 wraps to 0, the start of the text.
    const long peak_kib = std::stol(result.error.substr(result.error.rfind('\n', result.error.size() - 2) + 1));
    // The bound is 67108864 bytes. With five million entries, a reader that kept 14 bytes of each
    // would already need 70000000.
    EXPECT_LT(peak_kib, 64 * 1024) << "peak resident memory of the packer, KiB";
    const std::string last_line = std::to_string(entries + 1) + " entries, 1 bytes";
    // An empty `json` means the text form, whose last line carries the total. The JSON form is
    // recognised by its closing brackets instead.
    EXPECT_NE(read_file(tree / "tail.txt").find(json[0] == 0 ? last_line : "]}"),
              std::string::npos);
  }
}

// Random bytes that zstd's highest level takes its time over.
void write_slow_to_pack(const fs::path& path, int mebibytes) {
  // A fixed start value gives the same bytes on each run, and unsigned arithmetic wraps without
  // harm. For 64 mebibytes the loop makes 16777216 rounds of 4 bytes.
  std::ofstream out(path, std::ios::binary);
  unsigned state = 1;
  for (int index = 0; index < (mebibytes << 20) / 4; ++index) {
    state = state * 1103515245u + 12345u;
    out.write(reinterpret_cast<const char*>(&state), 4);
  }
}

// Interrupted at any moment, pack leaves no scratch directory and no
// partial output, and an older output stays as it was.
TEST(Interruption, LeavesNothingAndKeepsAnOlderOutput) {
  application app;
  app.tree.write("out/packed.exe", "the old one");
  const fs::path scratch = app.tree / "scratch";
  fs::create_directories(scratch);
  // A file that takes time to pack.
  write_slow_to_pack(app.folder / "big.bin", 64);
  std::vector<std::string> arguments = app.pack_arguments();
  // posix_spawn does not search PATH, so the first argument must be the path of the packer itself.
  arguments.insert(arguments.begin(), FELDRO_PACKER);
  arguments.insert(arguments.end(), {"--level", "19", "--quiet"});
  std::vector<char*> argv;
  for (std::string& argument : arguments) {
    // These pointers lead into the strings of `arguments`, which must therefore stay unchanged
    // until the last spawn. The null added below ends the list.
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  const std::string tmpdir = "TMPDIR=" + scratch.string();
  // The rows share one application on purpose: each run starts with the same older output, and the
  // delays let the signal fall at different points of the work.
  for (const auto& [signal_number, after_ms] :
       std::vector<std::pair<int, int>>{{SIGINT, 100}, {SIGTERM, 500}, {SIGINT, 1800}, {SIGTERM, 2500}, {SIGHUP, 3000}}) {
    SCOPED_TRACE("signal " + std::to_string(signal_number) + " after " + std::to_string(after_ms) + " ms");
    std::vector<char*> environment = {const_cast<char*>(tmpdir.c_str())};
    for (char** variable = environ; *variable != nullptr; ++variable) {
      // rfind with position 0 asks whether the text starts this way. The inherited TMPDIR is left
      // out, so the scratch directory set above is the one the packer sees.
      if (std::string(*variable).rfind("TMPDIR=", 0) != 0) {
        environment.push_back(*variable);
      }
    }
    environment.push_back(nullptr);
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environment.data()), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(after_ms));
    kill(child, signal_number);
    int status = 0;
    // The checks on the directories must wait until the child is gone, because it may still be
    // removing files after the signal arrives.
    waitpid(child, &status, 0);
    // True only if a signal ended the process. An exit with a status, even an error status, fails
    // here.
    EXPECT_TRUE(WIFSIGNALED(status)) << "the packer finished before the signal; status " << status;
    EXPECT_EQ(names_in(scratch), "");
    EXPECT_EQ(names_in(app.output.parent_path()), "packed.exe");
    EXPECT_EQ(read_file(app.output), "the old one");
  }
}

}  // namespace
