#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "packer/command_options.h"
#include "packer/pack_command.h"
#include "packer/packer_error.h"

namespace {

constexpr int status_failure = 1;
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
    "\n"
    "Needs the mingw-w64 C++ compiler (x86_64-w64-mingw32-g++-posix, or\n"
    "$FELDRO_ONEFILE_CXX) to link the launcher.\n";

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
      std::puts("feldro-onefile " FELDRO_ONEFILE_VERSION);
      return 0;
    }
    if (command == "pack") {
      if (wants_help(rest)) {
        std::printf("%s%s", pack_usage, pack_help);
        return 0;
      }
      pack(parse_pack_options(rest));
      return 0;
    }
    throw usage_error("unknown command '" + command + "'");
  } catch (const usage_error& error) {
    std::fprintf(stderr, "feldro-onefile: %s\nRun 'feldro-onefile --help' for usage.\n", error.what());
    return status_usage;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "feldro-onefile: error: %s\n", error.what());
    return status_failure;
  }
}
