#include <cstdio>
#include <string>
#include <vector>

#include "packer/cli/command_options.h"
#include "packer/cli/inspect_commands.h"
#include "packer/cli/json_text.h"
#include "packer/pe/packed_executable.h"

const char list_usage[] = "usage: feldro-onefile list [--json] PACKED.exe\n";
const char list_help[] =
    "\n"
    "Lists the entries of PACKED.exe, read straight from the file without running\n"
    "it: each entry's size and name, the first marked as the program it starts.\n"
    "\n"
    "  --json   one JSON object: {\"entries\": [{\"name\", \"size\", \"program\"}, ...]}\n";

namespace {

constexpr option_spec list_options[] = {{"json", false}};

struct listed_entry {
  std::u16string name;
  std::uint64_t size;
};

class entry_collector : public entry_visitor {
 public:
  void begin_entry(std::u16string_view name, std::uint64_t size) override { entries.push_back({std::u16string(name), size}); }
  void content(const unsigned char*, size_t) override {}
  void end_entry() override {}

  std::vector<listed_entry> entries;
};

void print_text(const std::vector<listed_entry>& entries, const attached_summary& summary) {
  for (size_t index = 0; index < entries.size(); ++index) {
    std::printf("%12llu  %s%s\n", static_cast<unsigned long long>(entries[index].size),
                printable_text(entries[index].name).c_str(), index == 0 ? "  (program)" : "");
  }
  std::printf("%llu %s, %llu bytes\n", static_cast<unsigned long long>(summary.entry_count),
              summary.entry_count == 1 ? "entry" : "entries", static_cast<unsigned long long>(summary.content_size));
}

void print_json(const std::vector<listed_entry>& entries) {
  std::string out = "{\"entries\": [";
  for (size_t index = 0; index < entries.size(); ++index) {
    out += index == 0 ? "\n  " : ",\n  ";
    out += "{\"name\": " + json_string(entries[index].name) + ", \"size\": " + std::to_string(entries[index].size) +
           ", \"program\": " + (index == 0 ? "true" : "false") + "}";
  }
  out += entries.empty() ? "]}\n" : "\n]}\n";
  std::fputs(out.c_str(), stdout);
}

}  // namespace

void list_command(std::span<const std::string> arguments) {
  const command_options parsed(arguments, list_options);
  if (parsed.operands().size() != 1) {
    throw usage_error("list takes one packed executable");
  }
  const packed_executable executable(parsed.operands().front());
  entry_collector collector;
  const attached_summary summary = executable.read_entries(collector);
  if (parsed.flag("json")) {
    print_json(collector.entries);
  } else {
    print_text(collector.entries, summary);
  }
}
