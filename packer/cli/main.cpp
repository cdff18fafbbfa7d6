/*
 * Picks the command named by the first argument, runs it and turns its outcome into an exit
 * status. Commands report failure by throwing: a usage_error ends in status 2 with a pointer to
 * the right help, any other std::exception in status 1. When the command line asked for JSON, the
 * failure is also written to standard output as an object. What the handlers need is kept outside
 * the try block and filled in as the command line is understood.
 */
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "packer/cli/command_options.h"
#include "packer/cli/inspect_commands.h"
#include "packer/cli/json_text.h"
#include "packer/cli/pack_command.h"
#include "packer/io/console_text.h"
#include "packer/io/this_process.h"
#include "packer/io/utf16.h"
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
    "  list      list the files a packed executable holds\n"
    "  extract   write the files a packed executable holds into a directory\n"
    "  info      show a packed executable's version information, manifest and sizes\n"
    "\n"
    "Run 'feldro-onefile COMMAND --help' for the options of a command.\n";

// Runs before the options are parsed, so help is shown even when required options are lacking.
bool wants_help(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments) {
    if (argument == "--help" || argument == "-h") {
      return true;
    }
  }
  return false;
}

// Whether the command was asked for JSON: then its failure is JSON too.
bool wants_json(const std::vector<std::string>& arguments) {
  // Searches the raw arguments because parsing them may be the very thing that fails. After "--"
  // the word would be an operand.
  for (const std::string& argument : arguments) {
    if (argument == "--") {
      return false;
    }
    if (argument == "--json") {
      return true;
    }
  }
  return false;
}

// The failure as one JSON object on standard output, where the command's
// JSON would have been, for the script that reads it; the line on standard
// error stays for whoever reads the log.
void report_as_json(const std::string& message, int status) {
  const std::optional<std::u16string> text = utf8_to_utf16(message);
  // The last resort "?" keeps the object valid JSON when the message cannot be converted at all.
  print_text(stdout, "{\"error\": %s, \"status\": %d}\n",
             json_string(text ? *text : utf8_to_utf16(printable_utf8(message)).value_or(u"?")).c_str(), status);
}

}  // namespace

int main(int argc, char** argv) {
  // Comes before the first write to either stream.
  prepare_standard_streams();
  // What a usage error points to: the help of the command it is about.
  std::string help_of = "feldro-onefile";
  // Set inside the try but read by the handlers; it stays false if fetching the arguments throws.
  bool json = false;
  try {
    const std::vector<std::string> arguments = command_line_arguments(argc, argv);
    // The emptiness test must come first: begin() + 1 may not be formed on an empty vector. The
    // command's own name is skipped.
    json = !arguments.empty() && wants_json({arguments.begin() + 1, arguments.end()});
    if (arguments.empty()) {
      write_text(stderr, overview);
      return status_usage;
    }
    const std::string& command = arguments.front();
    const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
    if (command == "--help" || command == "-h" || command == "help") {
      write_text(stdout, overview);
      return 0;
    }
    if (command == "--version") {
      write_text(stdout, "feldro-onefile " FELDRO_ONEFILE_VERSION "\n");
      return 0;
    }
    // Only a known command is added, so a mistyped one points the user to the general help.
    if (command == "pack" || command == "list" || command == "extract" || command == "info") {
      help_of += " " + command;
    }
    if (command == "pack") {
      if (wants_help(rest)) {
        print_text(stdout, "%s%s", pack_usage, pack_help);
        return 0;
      }
      pack(parse_pack_options(rest));
      return 0;
    }
    struct inspect_command {
      const char* name;
      // The three reading commands share one signature and can sit in a table; pack takes parsed
      // options and is handled above.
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
          print_text(stdout, "%s%s", inspect.usage, inspect.help);
        } else {
          inspect.run(rest);
        }
        return 0;
      }
    }
    throw usage_error("unknown command '" + command + "'");
  } catch (const usage_error& error) {
    // This handler must stand before the general one, or a bad command line would end with status
    // 1.
    print_text(stderr, "feldro-onefile: %s\nRun '%s --help' for usage.\n", printable_utf8(error.what()).c_str(),
               help_of.c_str());
    if (json) {
      report_as_json(error.what(), status_usage);
    }
    return status_usage;
  } catch (const std::exception& error) {
    // Messages name files and entries, which may hold anything.
    print_text(stderr, "feldro-onefile: error: %s\n", printable_utf8(error.what()).c_str());
    if (json) {
      report_as_json(error.what(), status_failure);
    }
    return status_failure;
  }
}
