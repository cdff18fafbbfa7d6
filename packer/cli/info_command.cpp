/*
 * Reports what a packed executable says of itself, as aligned text or as one JSON object.
 * report_of gathers the facts into a list of report_line, in the order they are shown, and
 * info_command prints that list in one of the two forms. Optional parts, such as a splash image or
 * a cache folder, add a line only when they are found. The whole list is built before the first
 * byte is printed, so a failure while reading leaves no half report on standard output.
 */
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "packer/cli/command_options.h"
#include "packer/cli/inspect_commands.h"
#include "packer/cli/json_text.h"
#include "packer/io/console_text.h"
#include "packer/io/path_text.h"
#include "packer/inspect/packed_executable.h"
#include "packer/pe/pe_headers.h"
#include "packer/resources/icon.h"
#include "packer/resources/splash_image.h"
#include "packer/resources/manifest.h"
#include "packer/resources/resource_ids.h"
#include "packer/resources/version_block.h"
#include "splash/splash_format.h"
#include "packer/io/utf16.h"

const char info_usage[] = "usage: feldro-onefile info [--json] PACKED.exe\n";
const char info_help[] =
    "\n"
    "Shows what PACKED.exe says of itself: the versions and strings of its version\n"
    "information, its manifest's execution level and long-path setting, the folder\n"
    "it keeps its files in when packed with --cache, its subsystem (GUI or console),\n"
    "its image checksum, the digest of its entry stream, the program it starts (its\n"
    "first entry), its entry count, unpacked and packed sizes and compression ratio.\n"
    "\n"
    "  --json   the same as one JSON object\n";

namespace {

constexpr option_spec info_options[] = {{"json", false}};

// One line of the report: its label, its key in JSON, and its value, which
// JSON shows as it is when it is a number or a boolean.
struct report_line {
  std::string label;
  std::string key;
  // Kept as UTF-16 up to the output, so that json_string can still escape a lone surrogate.
  std::u16string value;
  // When true the value goes out without quotes, so it must be valid JSON by itself, such as 12 or
  // true.
  bool literal = false;
};

// Widens byte by byte without decoding, so it suits only text known to be ASCII, such as formatted
// numbers.
std::u16string ascii(const std::string& text) {
  return std::u16string(text.begin(), text.end());
}

std::string subsystem_name(std::uint16_t subsystem) {
  switch (subsystem) {
    case pe::subsystem_gui:
      return "GUI";
    case pe::subsystem_console:
      return "console";
    default:
      return "other (" + std::to_string(subsystem) + ")";
  }
}

// The first entry's name: the program the launcher starts.
class first_entry : public entry_visitor {
 public:
  // A flag, not an empty name_, marks the first entry as taken, so even an empty first name would
  // not be replaced by the second.
  void begin_entry(std::u16string_view name, std::uint64_t) override {
    if (!seen_) {
      name_ = name;
      seen_ = true;
    }
  }
  const std::u16string& name() const { return name_; }

 private:
  std::u16string name_;
  bool seen_ = false;
};

// Reads the resources first and the entry stream near the end, because the counts and sizes come
// from decoding that stream in full.
std::vector<report_line> report_of(const packed_executable& executable) {
  std::vector<report_line> lines;
  if (const auto block = executable.small_resource(resource_ids::version_type, resource_ids::only_id)) {
    version_information version;
    try {
      version = read_version_block(*block);
    } catch (const packer_error& error) {
      // Puts the executable's name in front of the reader's message, which is about the block
      // alone.
      throw packer_error("'" + executable.name() + "': " + error.what());
    }
    if (version.file_version) {
      lines.push_back({"file version", "file_version", version_string(*version.file_version)});
    }
    if (version.product_version) {
      lines.push_back({"product version", "product_version", version_string(*version.product_version)});
    }
    for (const auto& [key, value] : version.strings) {
      // Label and key are the file's own string name, so the report can hold keys that are not
      // listed in this code.
      lines.push_back({utf16_to_utf8(key), utf16_to_utf8(key), value});
    }
  }
  if (const auto group = executable.small_resource(resource_ids::icon_group_type, resource_ids::only_id)) {
    std::string shown;
    try {
      for (const icon_image& image : read_icon_group(*group)) {
        // Two images give, for example, "256 x 256 (32 bits), 48 x 48 (32 bits)".
        shown += (shown.empty() ? "" : ", ") + std::to_string(image.width) + " x " + std::to_string(image.height) +
                 " (" + std::to_string(image.bits_per_pixel) + " bits)";
      }
    } catch (const packer_error& error) {
      throw packer_error("'" + executable.name() + "': " + error.what());
    }
    lines.push_back({"icons", "icons", ascii(shown)});
  }
  // Asks for the header's length only; the facts shown need no pixels.
  if (const auto splash = executable.start_of_resource(splash_format::resource_type, splash_format::resource_id,
                                                       splash_format::header_size)) {
    const std::optional<splash_facts> facts = read_splash_facts(splash->bytes, splash->size);
    // A resource that does not read as a splash image is reported as such with its size, and does
    // not end the report.
    lines.push_back({"splash", "splash",
                     ascii(facts ? std::to_string(facts->width) + " x " + std::to_string(facts->height) +
                                       " pixels, " + std::to_string(facts->resource_size) + " bytes"
                                 : "not a splash image (" + std::to_string(splash->size) + " bytes)")});
  }
  if (const auto manifest = executable.small_resource(resource_ids::manifest_type, resource_ids::only_id)) {
    const manifest_settings settings = read_manifest_settings(*manifest);
    lines.push_back({"execution level", "execution_level", ascii(settings.execution_level)});
    // Only the exact words true and false may stand unquoted in JSON; any other setting is shown
    // as a string, which keeps the object valid.
    const bool boolean = settings.long_path_aware == "true" || settings.long_path_aware == "false";
    lines.push_back({"long paths", "long_path_aware", ascii(settings.long_path_aware), boolean});
  }
  if (const std::optional<built_in_texts> texts = executable.launcher_texts(); texts && !texts->cache_folder.empty()) {
    // The variable is written out by name, since its value depends on the user who runs the
    // program.
    lines.push_back({"cache folder", "cache_folder", u"%LOCALAPPDATA%\\" + texts->cache_folder});
  }
  if (const std::optional<built_in_texts> texts = executable.launcher_texts(); texts && !texts->fixed_arguments.empty()) {
    lines.push_back({"arguments", "arguments", texts->fixed_arguments});
  }
  lines.push_back({"subsystem", "subsystem", ascii(subsystem_name(executable.subsystem()))});
  const packed_executable::checksums checksums = executable.image_checksums();
  // The longer form below takes 45 characters and the terminator, so 64 bytes hold either one.
  char checksum[64];
  // A wrong checksum is a finding to show, with both values, and not an error.
  if (checksums.stored == checksums.computed) {
    std::snprintf(checksum, sizeof checksum, "0x%08X", static_cast<unsigned>(checksums.stored));
  } else {
    std::snprintf(checksum, sizeof checksum, "0x%08X (wrong: the file gives 0x%08X)",
                  static_cast<unsigned>(checksums.stored), static_cast<unsigned>(checksums.computed));
  }
  lines.push_back({"image checksum", "image_checksum", ascii(checksum)});
  first_entry program;
  // Fills program as a side effect, so its name may be read only after this call.
  const attached_summary summary = executable.read_entries(program);
  // Without entries there is no first name to show, and the line is left out.
  if (summary.entry_count > 0) {
    lines.push_back({"program started", "program_started", program.name()});
  }
  if (const std::optional<built_in_texts> texts = executable.launcher_texts(); texts && !texts->stream_digest.empty()) {
    lines.push_back({"stream digest", "stream_digest", texts->stream_digest});
  }
  lines.push_back({"entries", "entries", ascii(std::to_string(summary.entry_count)), true});
  lines.push_back({"unpacked size", "unpacked_size", ascii(std::to_string(summary.content_size)), true});
  lines.push_back({"packed size", "packed_size", ascii(std::to_string(summary.attached_size)), true});
  char ratio[32];
  // A stream of 300 bytes attached as 100 gives 3.00. Nothing attached gives 0.00, which avoids a
  // division by zero.
  std::snprintf(ratio, sizeof ratio, "%.2f",
                summary.attached_size == 0 ? 0.0
                                           : static_cast<double>(summary.stream_size) /
                                                 static_cast<double>(summary.attached_size));
  lines.push_back({"compression ratio", "compression_ratio", ascii(ratio), true});
  return lines;
}

}  // namespace

void info_command(std::span<const std::string> arguments) {
  const command_options parsed(arguments, info_options);
  if (parsed.operands().size() != 1) {
    throw usage_error("info takes one packed executable");
  }
  const packed_executable executable(path_from_text(parsed.operands().front()));
  const std::vector<report_line> lines = report_of(executable);
  if (parsed.flag("json")) {
    std::string out = "{";
    for (size_t index = 0; index < lines.size(); ++index) {
      const report_line& line = lines[index];
      // The separator goes before each line and differs for the first, so no comma trails after
      // the last.
      out += (index == 0 ? "\n  " : ",\n  ") + json_string(utf8_to_utf16(line.key).value_or(u"?")) + ": " +
             (line.literal ? utf16_to_utf8(line.value) : json_string(line.value));
    }
    out += "\n}\n";
    write_text(stdout, out);
    return;
  }
  size_t width = 0;
  for (const auto& line : lines) {
    width = std::max(width, line.label.size());
  }
  // The extra column is for the colon. If "compression ratio", 17 characters, is the longest
  // label, each label is padded to 18 and the values line up after two spaces.
  for (const report_line& line : lines) {
    print_text(stdout, "%-*s  %s\n", static_cast<int>(width + 1), (line.label + ":").c_str(),
                printable_text(line.value).c_str());
  }
}
