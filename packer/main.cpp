/*
 * Dispatches on the first argument: requests for help or the version are answered here, while pack
 * and the inspect commands get the arguments that follow. Failures travel as exceptions to the two
 * handlers at the end of main, which print them on standard error and choose the exit status. A
 * command that returns normally therefore counts as a success.
 */
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "packer/command_options.h"
#include "packer/inspect/inspect_commands.h"
#include "packer/pack_command.h"
#include "packer/packer_error.h"

namespace {

constexpr int status_failure = 1;
// Lets a calling script tell a wrong command line from a job that failed.
constexpr int status_usage = 2;

constexpr char overview[] =
    "feldro-onefile: turns a Windows application into one executable file.\n"
    "\n"
    "usage: feldro-onefile COMMAND [OPTIONS]\n"
    "\n"
    "commands:\n"
    "  pack      pack a program and the files beside it into one executable\n"
    "\n"
    "Run 'feldro-onefile COMMAND --help' for the options of a command.\n";

// Printed straight after list_usage, hence the newline it begins with; the help texts of the other
// commands follow the same pattern.
constexpr char list_help[] =
    "\n"
    "Lists the entries of PACKED.exe, read straight from the file without running\n"
    "it: each entry's size and name, the first marked as the program it starts.\n"
    "\n"
    "  --json   one JSON object: {\"entries\": [{\"name\", \"size\", \"program\"}, ...]}\n";

constexpr char extract_help[] =
    "\n"
    "Writes the entries of PACKED.exe under DIR, which is made when missing, with\n"
    "\"\\\" in their names taken as directory levels. Refuses, and stops at, an\n"
    "entry whose name the launcher would refuse; never writes outside DIR and never\n"
    "through a link that stands in it. A later entry of the same name replaces an\n"
    "earlier one, as when the executable runs.\n";

constexpr char info_help[] =
    "\n"
    "Shows what PACKED.exe says of itself: the versions and strings of its version\n"
    "information, its manifest's execution level and long-path setting, its entry\n"
    "count, unpacked and packed sizes and compression ratio.\n"
    "\n"
    "  --json   the same as one JSON object\n";

// The defaults and ranges named here are plain text, not taken from the option parser, so a change
// there has to be repeated here.
constexpr char pack_help[] =
    "\n"
    "Packs PROGRAM, and every file under DIR, into OUT.exe. When OUT.exe runs, it\n"
    "unpacks them into a new directory under the user's temporary folder, runs\n"
    "PROGRAM with its own arguments, removes the directory and ends with\n"
    "PROGRAM's exit code.\n"
    "\n"
    "  --main PROGRAM     the program to start; inside DIR it keeps its path there,\n"
    "                     elsewhere it is packed at the top under its file name\n"
    "  --input DIR        a directory whose regular files are packed with their\n"
    "                     paths relative to DIR\n"
    "  --output OUT.exe   the executable to write; written in full or not at all\n"
    "  --company TEXT     company name in the version information (default: none)\n"
    "  --product TEXT     product name (default: PROGRAM's name without extension)\n"
    "  --version A.B.C.D  file and product version (default: 1.0.0.0)\n"
    "  --icon PNG         a 256 x 256 PNG, 8-bit RGB or RGBA (default: built-in)\n"
    "  --level N          zstd compression level, 1 to 19 (default: 9)\n"
    "  --quiet            no progress line, even on a terminal\n"
    "  --verbose          each file and a summary on standard error, even on a pipe\n"
    "\n"
    "On a terminal, a progress line on standard error shows the files, the bytes\n"
    "read, the compressed size and the rate while packing.\n"
    "\n"
    "Needs the mingw-w64 C++ compiler (x86_64-w64-mingw32-g++-posix, or\n"
    "$FELDRO_ONEFILE_CXX) to link the launcher.\n";

// Looks at every argument, whatever stands before it: in "pack --output -h" the "-h" counts as a
// request for help, not as a file name.
bool wants_help(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    if (argument == "--help" || argument == "-h") {
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  try {
    if (arguments.empty()) {
      // Without a command the overview goes to standard error with status 2; when asked for, it
      // goes to standard output with status 0.
      std::fputs(overview, stderr);
      return status_usage;
    }
    const std::string& command = arguments.front();
    const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
    if (command == "--help" || command == "-h" || command == "help") {
      std::fputs(overview, stdout);
      return 0;
    }
    if (command == "--version") {
      // The version macro must expand to a string literal, since it is joined to the text before
      // it at compile time.
      std::puts("feldro-onefile " FELDRO_ONEFILE_VERSION);
      return 0;
    }
    if (command == "pack") {
      // Help is looked for before the options are parsed, so it is shown even when the other
      // options are incomplete or wrong.
      if (wants_help(rest)) {
        std::printf("%s%s", pack_usage, pack_help);
        return 0;
      }
      pack(parse_pack_options(rest));
      return 0;
    }
    // Commands of this shape share the loop below, so another one needs a row in the table, not a
    // branch of its own.
    struct inspect_command {
      const char* name;
      void (*run)(std::span<const std::string>);
      const char* usage;
      const char* help;
    };
    constexpr inspect_command inspect_commands[] = {
        {"list", list_command, list_usage, list_help},
        {"extract", extract_command, extract_usage, extract_help},
        {"info", info_command, info_usage, info_help},
    };
    for (const inspect_command& inspect : inspect_commands) {
      if (command == inspect.name) {
        if (wants_help(rest)) {
          // The texts are arguments to a fixed format, so a percent sign in them would print as it
          // stands.
          std::printf("%s%s", inspect.usage, inspect.help);
        } else {
          inspect.run(rest);
        }
        return 0;
      }
    }
    // Caught just below, so an unknown command ends with status 2, like any usage_error a command
    // throws.
    throw usage_error("unknown command '" + command + "'");
  } catch (const usage_error& error) {
    // Handlers are tried in order, so the general one stays last; placed first, it would take any
    // exception derived from std::exception.
    std::fprintf(stderr, "feldro-onefile: %s\nRun 'feldro-onefile --help' for usage.\n", error.what());
    return status_usage;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "feldro-onefile: error: %s\n", error.what());
    return status_failure;
  }
}
