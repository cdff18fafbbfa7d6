/*
 * Lists the entries of a packed executable, as text lines or as one JSON object. list_command
 * reads the stream twice: once with a visitor that prints nothing, then with entry_printer, which
 * writes each entry as it arrives. The printer's constructor opens the JSON object and finish
 * closes it, so finish must follow the pass that printed.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "packer/cli/command_options.h"
#include "packer/cli/inspect_commands.h"
#include "packer/cli/json_text.h"
#include "packer/io/console_text.h"
#include "packer/io/path_text.h"
#include "packer/inspect/packed_executable.h"

const char list_usage[] = "usage: feldro-onefile list [--json] PACKED.exe\n";
const char list_help[] =
    "\n"
    "Lists the entries of PACKED.exe, read straight from the file without running\n"
    "it: each entry's size and name, the first marked as the program it starts.\n"
    "\n"
    "  --json   one JSON object: {\"entries\": [{\"name\", \"size\", \"program\"}, ...]}\n";

namespace {

constexpr option_spec list_options[] = {{"json", false}};

// Prints each entry as it is decoded, so that memory does not grow with
// the entry count.
class entry_printer : public entry_visitor {
 public:
  // Prints at once, so the printer may be built only after the checking pass has succeeded.
  explicit entry_printer(bool json) : json_(json) {
    if (json_) {
      write_text(stdout, "{\"entries\": [");
    }
  }
  void begin_entry(std::u16string_view name, std::uint64_t size) override {
    // The first entry is the program, so the count before this entry tells it apart.
    const bool program = count_ == 0;
    if (json_) {
      // The separator comes before the entry because a streaming printer cannot know which entry
      // is last.
      print_text(stdout, "%s{\"name\": %s, \"size\": %llu, \"program\": %s}", program ? "\n  " : ",\n  ",
                  json_string(name).c_str(), static_cast<unsigned long long>(size), program ? "true" : "false");
    } else {
      print_text(stdout, "%12llu  %s%s\n", static_cast<unsigned long long>(size), printable_text(name).c_str(),
                  program ? "  (program)" : "");
    }
    ++count_;
  }
  void finish(const attached_summary& summary) const {
    if (json_) {
      // With no entries the output is {"entries": []} on one line.
      write_text(stdout, count_ == 0 ? "]}\n" : "\n]}\n");
    } else {
      print_text(stdout, "%llu %s, %llu bytes\n", static_cast<unsigned long long>(summary.entry_count),
                  summary.entry_count == 1 ? "entry" : "entries",
                  static_cast<unsigned long long>(summary.content_size));
    }
  }

 private:
  bool json_;
  std::uint64_t count_ = 0;
};

}  // namespace

void list_command(std::span<const std::string> arguments) {
  const command_options parsed(arguments, list_options);
  if (parsed.operands().size() != 1) {
    throw usage_error("list takes one packed executable");
  }
  const packed_executable executable(path_from_text(parsed.operands().front()));
  // The first pass checks the whole file and prints nothing, so that a
  // broken one gives its one error line alone; the second prints.
  entry_visitor check_only;
  executable.read_entries(check_only);
  entry_printer printer(parsed.flag("json"));
  // The argument is evaluated before finish is entered, so all entries are printed before the
  // closing line.
  printer.finish(executable.read_entries(printer));
}
