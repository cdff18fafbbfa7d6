/*
 * Unpacks a packed executable into a directory by reading its entry stream twice. The first pass
 * goes to a plain entry_visitor, the second to entry_extractor, which checks each name, splits it
 * into levels and hands levels and content to contained_writer. A bad name is thrown as
 * visitor_error before the writer hears of that entry.
 */
#include <filesystem>
#include <string>
#include <vector>

#include "packer/archive/entry_names.h"
#include "packer/cli/command_options.h"
#include "packer/io/contained_writer.h"
#include "packer/cli/inspect_commands.h"
#include "packer/cli/json_text.h"
#include "packer/inspect/packed_executable.h"
#include "packer/io/path_text.h"
#include "packer/io/utf16.h"

const char extract_usage[] = "usage: feldro-onefile extract PACKED.exe DIR\n";
const char extract_help[] =
    "\n"
    "Writes the entries of PACKED.exe under DIR, which is made when missing, with\n"
    "\"\\\" in their names taken as directory levels. Refuses, and stops at, an\n"
    "entry whose name the launcher would refuse; never writes outside DIR and never\n"
    "through a link that stands in it. A later entry of the same name replaces an\n"
    "earlier one, as when the executable runs.\n";

namespace {

// A high unit directly followed by a low one is a pair and is stepped over whole. D83D DE00
// passes, while DE00 D83D is caught at its first unit.
bool has_lone_surrogate(std::u16string_view name) {
  for (size_t index = 0; index < name.size(); ++index) {
    const char16_t unit = name[index];
    if (unit >= 0xD800 && unit <= 0xDBFF && index + 1 < name.size() && name[index + 1] >= 0xDC00 &&
        name[index + 1] <= 0xDFFF) {
      ++index;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      return true;
    }
  }
  return false;
}

// The launcher's separators are "\" and "/"; both split the name here.
std::vector<std::string> components_of(std::u16string_view name) {
  std::vector<std::string> components(1);
  size_t start = 0;
  // The loop runs one step past the end so that the last level is closed too: "a\b/" gives "a",
  // "b" and an empty third level.
  for (size_t index = 0; index <= name.size(); ++index) {
    if (index == name.size() || name[index] == u'\\' || name[index] == u'/') {
      components.back() = utf16_to_utf8(name.substr(start, index - start));
      if (index < name.size()) {
        components.emplace_back();
      }
      start = index + 1;
    }
  }
  return components;
}

class entry_extractor : public entry_visitor {
 public:
  explicit entry_extractor(const std::filesystem::path& directory) : writer_(directory) {}

  void begin_entry(std::u16string_view name, std::uint64_t) override {
    // The rules of pack: the launcher's, and what Windows can create.
    if (const std::optional<std::string> problem = entry_name_problem(name)) {
      throw visitor_error("refusing the entry " + json_string(name) + ": " + *problem);
    }
    // Must come before components_of, which turns each level into UTF-8.
    if (has_lone_surrogate(name)) {
      throw visitor_error("refusing the entry " + json_string(name) + ": it has no UTF-8 form for a file name");
    }
    writer_.begin_file(components_of(name));
  }
  void content(const unsigned char* data, size_t size) override { writer_.write(data, size); }
  void end_entry() override { writer_.end_file(); }

 private:
  contained_writer writer_;
};

}  // namespace

void extract_command(std::span<const std::string> arguments) {
  // With no known options, anything like "--json" is refused; "--" still lets an operand begin
  // with a dash.
  const command_options parsed(arguments, {});
  if (parsed.operands().size() != 2) {
    throw usage_error("extract takes a packed executable and a directory");
  }
  const packed_executable executable(path_from_text(parsed.operands()[0]));
  // A damaged stream is found before anything is written.
  entry_visitor checked_only;
  executable.read_entries(checked_only);
  entry_extractor extractor(path_from_text(parsed.operands()[1]));
  // The name checks of entry_extractor run only in this pass, so a refused name may come after
  // entries that were already handed to the writer.
  executable.read_entries(extractor);
}
