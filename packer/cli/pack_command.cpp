/*
 * Packs a program and its files into one executable. parse_pack_options turns the arguments into
 * pack_options, and pack runs a fixed chain of phases over one pack_plan, each reading what
 * earlier ones stored. Entries are collected and checked first, then texts, resources, the cache
 * folder's name and the launcher are prepared in memory. write_and_seal alone opens the output: it
 * streams the entries through the compressor, writes the digests and commits. Problems are thrown
 * as packer_error or usage_error, so a throw before the commit leaves the output uncommitted.
 */
#include "packer/cli/pack_command.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <memory>
#include <thread>
#include <vector>

#include "cache/record_format.h"
#include "base/built_in_texts_layout.h"
#include "packer/archive/attached_data_writer.h"
#include "packer/archive/dependency_check.h"
#include "packer/archive/entry_list.h"
#include "packer/archive/entry_names.h"
#include "packer/cli/command_options.h"
#include "packer/cli/json_text.h"
#include "packer/io/byte_source.h"
#include "packer/io/console_text.h"
#include "packer/io/file_system.h"
#include "packer/io/output_file.h"
#include "packer/io/path_text.h"
#include "packer/io/sha256.h"
#include "packer/io/utf16.h"
#include "packer/launcher_kit/launcher_kit.h"
#include "packer/packer_error.h"
#include "packer/pe/executable_writer.h"
#include "packer/pe/pe_headers.h"
#include "packer/pe/program_check.h"
#include "packer/resources/default_icon.h"
#include "packer/resources/icon.h"
#include "packer/resources/manifest.h"
#include "packer/resources/resource_ids.h"
#include "packer/resources/splash_image.h"
#include "packer/resources/version_block.h"
#include "splash/splash_format.h"

const char pack_usage[] =
    "usage: feldro-onefile pack --main PROGRAM [--input DIR] --output OUT.exe\n"
    "                           [--company TEXT] [--product TEXT] [--version A.B.C.D]\n"
    "                           [--icon FILE] [--splash IMAGE] [--description TEXT] [--console]\n"
    "                           [--execution-level LEVEL] [--exclude GLOB]... [--add SRC[=DEST]]...\n"
    "                           [--args TEXT] [--cache] [--level N] [--fail-on-missing-dll]\n"
    "                           [--quiet | --verbose] [--json]\n";
// Ranges and defaults are typed into this text by hand. A change to lowest_level, highest_level,
// default_level or the option table has to be repeated here.
const char pack_help[] =
    "\n"
    "Packs PROGRAM, and every file under DIR, into OUT.exe. When OUT.exe runs, it\n"
    "unpacks them into a new directory under the user's temporary folder, runs\n"
    "PROGRAM with its own arguments, removes the directory and ends with\n"
    "PROGRAM's exit code.\n"
    "\n"
    "  -m, --main PROGRAM the program to start; inside DIR it keeps its path there,\n"
    "                     elsewhere it is packed at the top under its file name\n"
    "  -i, --input DIR    a directory whose regular files are packed with their\n"
    "                     paths relative to DIR\n"
    "  -o, --output OUT.exe\n"
    "                     the executable to write; written in full or not at all\n"
    "  --exclude GLOB     leave out the paths under DIR that GLOB matches, letter\n"
    "                     case ignored; without \"/\" or \"\\\" it matches a name at any\n"
    "                     depth (\"*.pdb\", \"tests\"), with one the path from DIR\n"
    "                     (\"docs/*.md\", \"**/*.pdb\"); repeatable; a GLOB that\n"
    "                     matches nothing is named in a warning\n"
    "  --add SRC[=DEST]   a file or folder from anywhere, placed at DEST inside\n"
    "                     (default: its name at the top); repeatable\n"
    "  --company TEXT     company name in the version information (default: none)\n"
    "  --product TEXT     product name (default: PROGRAM's name without extension)\n"
    "  --version A.B.C.D  file and product version, one to four numbers, the rest 0\n"
    "                     (default: 1.0.0.0)\n"
    "  --icon FILE        a 256 x 256 PNG, 8-bit RGB or RGBA, or an .ico file with\n"
    "                     all its images (default: built-in)\n"
"  --splash IMAGE     a PNG, 16 to 2048 pixels a side, alpha kept, shown centred\n"
"                     on the screen with a progress bar while the program\n"
"                     unpacks, when that takes longer than a moment; gone at\n"
"                     the program's first window (default: none)\n"
    "  --description TEXT the file description in the version information\n"
    "                     (default: the product name followed by \" Setup\")\n"
    "  --console          a console program, for command-line tools: it keeps its\n"
    "                     caller's console, and the caller waits for it (default:\n"
    "                     a GUI program, which a console does not wait for)\n"
    "  --execution-level LEVEL\n"
    "                     asInvoker, highestAvailable or requireAdministrator, as\n"
    "                     the manifest asks (default: requireAdministrator)\n"
    "  --args TEXT        arguments the program always gets before its user's, as\n"
    "                     they would be typed on a command line (quotes kept);\n"
    "                     {dir} stands for the folder the files were unpacked to\n"
    "                     (one argument, quoted where needed), {{ for a brace:\n"
    "                     --main python.exe --args \"{dir}\\app.py\" packs a script\n"
    "                     with its interpreter (default: none)\n"
    "  --cache            unpack once, into a folder of this build's below the user's\n"
    "                     local application data (COMPANY\\PRODUCT\\VERSION-BUILD),\n"
    "                     and start from it later without unpacking; a damaged\n"
    "                     folder of its own is healed, one not its own never\n"
    "                     used (default: a new folder for each run)\n"
    "  --level N          zstd compression level, 1 to 19 (default: 9)\n"
    "  --fail-on-missing-dll\n"
    "                     end with an error, not a warning, when a program in the\n"
    "                     package needs a DLL that is neither packed beside it nor\n"
    "                     part of Windows\n"
    "  -q, --quiet        no progress line, even on a terminal\n"
    "  -v, --verbose      each file, what each program imports from where, and a\n"
    "                     summary on standard error, even on a pipe\n"
    "  --json             at the end, one JSON object on standard output: output,\n"
    "                     entries, unpacked_size, compressed_size, size, sha256\n"
    "\n"
    "On a terminal, a progress line on standard error shows the files, the bytes\n"
    "read, the compressed size and the rate while packing, then one summary line.\n"
    "\n"
    "Needs nothing but the launcher of its kit (lib/feldro-onefile/launcher.exe\n"
    "beside the packer, or $FELDRO_ONEFILE_KIT/launcher.exe): no compiler.\n";

namespace {

// The fields are name, takes a value, repeatable and short name, so an option with a letter must
// spell out the third as well. Each name must equal the string that parse_pack_options looks up: a
// lookup under another spelling finds nothing and reports no error.
constexpr option_spec pack_option_specs[] = {
    {"main", true, false, 'm'}, {"input", true, false, 'i'}, {"output", true, false, 'o'}, {"company", true},
    {"product", true}, {"version", true}, {"icon", true},   {"level", true},
    {"quiet", false, false, 'q'}, {"verbose", false, false, 'v'}, {"description", true}, {"console", false},
    {"execution-level", true}, {"exclude", true, true}, {"add", true, true}, {"json", false},
    {"cache", false},  {"args", true},    {"splash", true}, {"fail-on-missing-dll", false},
};

// Counted in UTF-16 units. fill_texts pads shorter product names to this length with spaces and
// leaves longer ones whole.
constexpr size_t padded_product_length = 60;
// Far more than a 256 x 256 PNG takes; an icon is read whole.
constexpr std::uint64_t largest_icon_size = 16 << 20;
// One buffer of this size, 1,048,576 bytes, is shared by all entries, so file size does not affect
// the memory used for reading.
constexpr size_t read_chunk_size = 1 << 20;


// One to four numbers; those left out are 0 ("1.2" is 1.2.0.0).
std::array<std::uint16_t, 4> parse_version(const std::string& text) {
  // Builds the error in one place so that every way to fail gives the same message.
  const auto refusal = [&text] {
    return usage_error("--version '" + text + "' is not one to four numbers from 0 to 65535 (A.B.C.D)");
  };
  std::array<std::uint16_t, 4> version = {};
  const char* position = text.data();
  const char* const end = text.data() + text.size();
  for (size_t index = 0; index < version.size(); ++index) {
    // The first number is not optional: for an empty text this test is skipped and from_chars
    // fails below.
    if (index > 0 && position == end) {
      break;
    }
    if (index > 0) {
      if (position == end || *position != '.') {
        throw refusal();
      }
      ++position;
    }
    unsigned value = 0;
    // from_chars takes neither blanks nor a sign for an unsigned number. "1." is refused because
    // no digit follows the dot, and 70000 is read in full and then refused, where a direct cast to
    // 16 bits would have wrapped it.
    const auto [next, error] = std::from_chars(position, end, value);
    if (error != std::errc() || next == position || value > 65535) {
      throw refusal();
    }
    version[index] = static_cast<std::uint16_t>(value);
    position = next;
  }
  // Catches what follows a fourth number: "1.2.3.4.5" arrives here with ".5" left over.
  if (position != end) {
    throw refusal();
  }
  return version;
}

int parse_level(const std::string& text) {
  int level = 0;
  // The number must use up the whole text, so "9x" is refused, and so is "+9", since from_chars
  // accepts no plus sign.
  const auto [next, error] = std::from_chars(text.data(), text.data() + text.size(), level);
  if (error != std::errc() || next != text.data() + text.size() || level < lowest_level || level > highest_level) {
    throw usage_error("--level '" + text + "' is not a number from " + std::to_string(lowest_level) + " to " +
                      std::to_string(highest_level));
  }
  return level;
}

// Names the option in the error, because by the time the text is converted the command line has
// long been parsed.
std::u16string option_text(const std::string& text, const char* option) {
  const std::optional<std::u16string> wide = utf8_to_utf16(text);
  if (!wide) {
    throw usage_error(std::string("--") + option + " is not valid UTF-8");
  }
  return *wide;
}

// A regular file of at most `limit` bytes, read whole.
std::vector<unsigned char> read_whole_file(const std::filesystem::path& path, const char* what, std::uint64_t limit) {
  const file_source file(path);
  // The size is tested before the buffer is allocated, so an oversized file costs no memory.
  if (file.size() > limit) {
    throw packer_error(std::string("the ") + what + " '" + path_text(path) + "' is larger than " +
                       std::to_string(limit) + " bytes");
  }
  std::vector<unsigned char> bytes(static_cast<size_t>(file.size()));
  file.read(0, bytes.data(), bytes.size(), what);
  return bytes;
}

// An input file as it was when the entries were collected, or else the
// packer stops: a file swapped for another, a link, a FIFO or a device
// would be packed as something else than what was listed, or block.
std::unique_ptr<file_source> open_collected(const pack_entry& entry) {
  const std::string changed = "'" + path_text(entry.source) + "' changed while packing";
  std::unique_ptr<file_source> file;
  try {
    file = std::make_unique<file_source>(entry.source, final_link::refuse);
  } catch (const not_a_regular_file&) {
    // A path that no longer leads to a regular file gets the same message as a changed one.
    throw packer_error(changed);
  }
  // The identity tells a file put in the old one's place, the size one that grew or shrank since
  // it was collected.
  if (file->identity() != entry.identity || file->size() != entry.size) {
    throw packer_error(changed);
  }
  return file;
}

// The directories that hold `path`, from the nearest that exists upwards:
// each one's identity.
std::vector<file_identity> identities_above(const std::filesystem::path& path) {
  std::vector<file_identity> found;
  // Made absolute and freed of ".." by text alone, so that each parent_path below goes up exactly
  // one level.
  std::filesystem::path directory = std::filesystem::absolute(path).lexically_normal();
  // The parent is taken before it is looked up, so the path itself is left out. "/a/b/out.exe"
  // looks at "/a/b", "/a" and "/", and then ends, as the root has no relative part.
  while (directory.has_relative_path()) {
    directory = directory.parent_path();
    // A folder that has no identity is passed over and the climb goes on.
    if (const std::optional<file_identity> identity = identity_of(directory)) {
      found.push_back(*identity);
    }
  }
  return found;
}

// The output may overwrite no input, and may not lie where the next pack of
// the same input would take it in; told before anything is written. Files
// and folders are known by their identity, whatever names lead to them.
void check_output(const std::filesystem::path& output, const std::vector<pack_entry>& entries,
                  const std::optional<std::filesystem::path>& input_directory) {
  // Tested first so that naming a folder gets a helpful message. The suggestion uses the first
  // entry's file name: for "out" and "app.exe" it is app.exe inside out.
  if (status_of(output).kind == file_kind::directory) {
    throw packer_error("--output '" + path_text(output) + "' is a directory; name the file to write, such as '" +
                       path_text(output / entries.front().source.filename()) + "'");
  }
  // A bare "out.exe" has an empty parent path, which stands for the current directory.
  const std::filesystem::path folder = output.parent_path().empty() ? std::filesystem::path(".") : output.parent_path();
  if (status_of(folder).kind != file_kind::directory) {
    throw packer_error("--output '" + path_text(output) + "': its folder '" + path_text(folder) +
                       "' does not exist; make it first");
  }
  if (status_of(output).kind == file_kind::regular && is_read_only(output)) {
    throw packer_error("--output '" + path_text(output) +
                       "' is read-only; make it writable (or remove it) and pack again");
  }
  // An output without an identity, such as one that does not exist yet, cannot be one of the
  // inputs, so the comparison is skipped.
  if (const std::optional<file_identity> existing = identity_of(output)) {
    for (size_t index = 0; index < entries.size(); ++index) {
      const pack_entry& entry = entries[index];
      if (*existing == entry.identity) {
        // Entry 0 is the main program, which gets its own wording.
        throw packer_error("--output '" + path_text(output) + "' is " +
                           (index == 0 ? std::string("the main program")
                                       : "the input file '" + path_text(entry.source) + "'") +
                           ", which packing would overwrite");
      }
    }
  }
  const std::optional<file_identity> directory = input_directory ? identity_of(*input_directory) : std::nullopt;
  // Without an input directory there is no folder the next pack could sweep the output up from.
  if (!directory) {
    return;
  }
  const std::vector<file_identity> above = identities_above(output);
  // Comparing the identities of all parent folders finds the input directory at any depth above
  // the output.
  if (std::find(above.begin(), above.end(), *directory) != above.end()) {
    throw packer_error("--output '" + path_text(output) + "' lies inside --input '" + path_text(*input_directory) +
                       "', so the next pack of it would take the packed program in; write it elsewhere");
  }
}

// Every level compresses on zstd's workers, one for each core up to eight:
// each holds a compression context and its share of the jobs in flight, so
// the peak memory grows with their count (docs/benchmarks.md, "Packing",
// has it for each level), and eight cores already keep the jobs of a large
// payload busy. The frame is the same for any count.
int compression_workers() {
  constexpr unsigned most_workers = 8;
  // hardware_concurrency may return 0 when the count is unknown; the clamp makes that 1, and 16
  // cores become 8.
  return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, most_workers));
}

// The content must be what the size said: a file that changes while it is
// packed would leave a wrong entry behind.
void copy_content(const pack_entry& entry, attached_data_writer& writer, std::vector<unsigned char>& buffer,
                  pack_progress& progress) {
  // Opened anew for each entry, which repeats the identity and size checks just before the content
  // is read.
  const std::unique_ptr<file_source> file = open_collected(entry);
  std::uint64_t copied = 0;
  for (;;) {
    const size_t count = file->read_some(copied, buffer.data(), buffer.size());
    if (count == 0) {
      break;
    }
    // copied never exceeds entry.size here, so the subtraction cannot wrap. With a size of 100 and
    // 60 copied, a chunk of 50 is over the 40 left: copied becomes 101, the chunk never reaches
    // the writer, and the check after the loop throws.
    if (count > entry.size - copied) {
      copied = entry.size + 1;
      break;
    }
    writer.add_content(buffer.data(), count);
    copied += count;
    // Passes on both the bytes just read and the total written so far, from which the compressed
    // size can be shown.
    progress.bytes_read(count, writer.bytes_written());
  }
  // Also catches a file that ended early, with fewer bytes than begin_entry announced.
  if (copied != entry.size) {
    throw packer_error("'" + path_text(entry.source) + "' changed while it was being packed");
  }
}

// The levels of the cache folder below the local application-data folder:
// the company (when there is one), the product, and the version, to which
// the build id is joined. Each must be a name Windows stores as it is.
std::u16string cache_folder_prefix(const std::u16string& company, const std::u16string& product,
                                   const std::u16string& version) {
  const struct {
    const char* what;
    // A reference, not a copy: the loop below recognises the company by its address.
    const std::u16string& name;
  } levels[] = {{"company", company}, {"product", product}, {"version", version}};
  std::u16string folder;
  for (const auto& level : levels) {
    // Only an empty company is skipped. Comparing addresses and not texts means that an empty
    // product or version still goes through the name check.
    if (level.name.empty() && &level.name == &company) {
      continue;
    }
    std::optional<std::string> problem = entry_name_problem(level.name);
    // Entry names may hold separators, but here one would split a single level into two, so it
    // replaces whatever the general check found.
    if (level.name.find_first_of(u"\\/") != std::u16string::npos) {
      problem = "it holds a \"\\\" or a \"/\"";
    }
    if (problem) {
      throw packer_error(std::string("--cache: the ") + level.what + " '" + utf16_to_utf8(level.name) +
                         "' cannot name a folder: " + *problem);
    }
    folder += (folder.empty() ? u"" : u"\\") + level.name;
  }
  return folder;
}

// What `make` throws about the value of `option` starts with the option's
// name, as every message about an option does.
template <typename making>
auto for_option(const char* option, making make) {
  try {
    return make();
  } catch (const packer_error& error) {
    // The new exception is a plain packer_error, so even a usage_error thrown inside make ends as
    // an ordinary failure with status 1.
    throw packer_error(std::string("--") + option + ": " + error.what());
  }
}

// Builds all resources in memory. It needs the company from fill_texts, and takes the product
// unpadded, since the padded form is only for the launcher's block.
std::vector<resource_item> make_resources(const pack_options& options, const built_in_texts& texts,
                                          const std::u16string& product) {
  icon_resources icon;
  if (options.icon) {
    icon = for_option("icon", [&options] {
      return make_icon_resources(read_whole_file(*options.icon, "icon", largest_icon_size), path_text(*options.icon));
    });
  } else {
    icon = make_icon_resources({default_icon_png().begin(), default_icon_png().end()}, "built-in icon");
  }
  std::vector<resource_item> resources;
  using namespace resource_ids;
  for (size_t index = 0; index < icon.images.size(); ++index) {
    // The images get consecutive ids from only_id upwards and are moved out, so icon.images holds
    // nothing useful afterwards.
    resources.push_back({icon_type, static_cast<std::uint16_t>(only_id + index), std::move(icon.images[index])});
  }
  // Shares its id with the first image without a clash, because the group is a different resource
  // type.
  resources.push_back({icon_group_type, only_id, std::move(icon.group)});
  const std::u16string description =
      options.description ? option_text(*options.description, "description") : product + u" Setup";
  // The version block also carries the output's file name, so the same input packed under another
  // name gives a different block.
  resources.push_back(
      {version_type, only_id,
       make_version_block({options.version, texts.company, product, description,
                           option_text(path_text(options.output.filename()), "output")})});
  const std::string manifest = application_manifest(options.execution_level);
  resources.push_back({manifest_type, only_id, std::vector<unsigned char>(manifest.begin(), manifest.end())});
  // Without --splash no such resource exists at all, and the info command then leaves out its
  // splash line.
  if (options.splash) {
    resources.push_back({splash_format::resource_type, splash_format::resource_id,
                         for_option("splash", [&options] { return make_splash_resource(*options.splash); })});
  }
  return resources;
}

}  // namespace

// Turns option texts into typed settings. Problems with the files they name are left to pack, so
// what is thrown here as usage_error concerns the command line itself.
pack_options parse_pack_options(std::span<const std::string> arguments) {
  const command_options parsed(arguments, pack_option_specs);
  // Pack takes options only, so a stray word, such as the second half of an unquoted path with a
  // blank, is refused and not ignored.
  if (!parsed.operands().empty()) {
    throw usage_error("unexpected argument '" + parsed.operands().front() + "'");
  }
  pack_options options;
  options.main_program = path_from_text(parsed.required("main"));
  if (const auto input = parsed.value("input")) {
    options.input_directory = path_from_text(*input);
  }
  options.output = path_from_text(parsed.required("output"));
  // Not giving a company and giving an empty one mean the same from here on.
  options.company = parsed.value("company").value_or("");
  // Stays optional, because its default is made from the main program's name in fill_texts.
  options.product = parsed.value("product");
  // When absent, the version that pack_options starts with is kept.
  if (const auto version = parsed.value("version")) {
    options.version = parse_version(*version);
  }
  if (const auto icon = parsed.value("icon")) {
    options.icon = path_from_text(*icon);
  }
  if (const auto splash = parsed.value("splash")) {
    options.splash = path_from_text(*splash);
  }
  options.description = parsed.value("description");
  options.fixed_arguments = parsed.value("args").value_or("");
  options.excludes = parsed.values("exclude");
  options.additions = parsed.values("add");
  options.console = parsed.flag("console");
  options.cache = parsed.flag("cache");
  options.json = parsed.flag("json");
  options.fail_on_missing_dll = parsed.flag("fail-on-missing-dll");
  if (const auto level = parsed.value("execution-level")) {
    const std::optional<std::string> named = execution_level_named(*level);
    if (!named) {
      throw usage_error("--execution-level '" + *level +
                        "' is not asInvoker, highestAvailable or requireAdministrator");
    }
    // Keeps the name that the lookup returned, not the text the user typed.
    options.execution_level = *named;
  }
  // The default goes through the same parser as a given level, so both pass the same range check.
  options.level = parse_level(parsed.value("level").value_or(std::to_string(default_level)));
  // Each flag alone picks a report level; together they would leave the choice below to the order
  // of its tests.
  if (parsed.flag("quiet") && parsed.flag("verbose")) {
    throw usage_error("--quiet and --verbose exclude each other");
  }
  options.report = parsed.flag("quiet")     ? report_level::quiet
                   : parsed.flag("verbose") ? report_level::verbose
                                            : report_level::normal;
  return options;
}

// A pattern that left nothing out is named whatever the report level: a
// typo must not ship a debug file unseen, and a pattern kept generic in a
// build script must not fail the build.
void report_exclusions(const pack_options& options, const exclusion_report& report) {
  if (options.report == report_level::verbose) {
    for (const std::string& path : report.left_out) {
      print_text(stderr, "left out: %s\n", printable_utf8(path).c_str());
    }
  }
  for (const std::string& pattern : report.unused_patterns) {
    print_text(stderr, "feldro-onefile: warning: --exclude '%s' matches nothing under '%s'\n",
               printable_utf8(pattern).c_str(),
               printable_utf8(options.input_directory ? path_text(*options.input_directory) : "").c_str());
  }
}

namespace {

const char* origin_text(const imported_dll& dll) {
  switch (dll.origin) {
    case dll_origin::package:
      return "packed";
    case dll_origin::windows:
      return "Windows";
    // The missing case leaves the switch for the return below, which also gives the function a
    // value after the switch.
    case dll_origin::missing:
      break;
  }
  return "missing";
}

// What a user can do about a DLL of a runtime that compilers leave beside
// the programs they build.
std::string remedy_for(const std::string& dll) {
  std::string lower = dll;
  // The parameter is unsigned char because tolower is undefined for negative values other than
  // EOF.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char unit) { return std::tolower(unit); });
  // rfind with position 0 can only match at the start, so this is a prefix test. It lets
  // "libgcc_s_seh-1.dll" and other variants of the name match.
  if (lower.rfind("libgcc_s_", 0) == 0 || lower.rfind("libstdc++", 0) == 0 || lower.rfind("libwinpthread", 0) == 0) {
    return ", or link the mingw-w64 runtime in (-static)";
  }
  if (lower.rfind("vcruntime", 0) == 0 || lower.rfind("msvcp1", 0) == 0 || lower.rfind("concrt", 0) == 0) {
    return ", or link the Visual C++ runtime in (/MT)";
  }
  return "";
}

std::string named_programs(const std::vector<std::u16string>& programs) {
  constexpr size_t most_named = 3;
  std::string text;
  for (size_t index = 0; index < programs.size() && index < most_named; ++index) {
    // Three programs read "a, b and c". With five, no name is the last of the list, so commas join
    // the first three and the line below adds " and 2 more".
    text += (index == 0 ? "" : index + 1 == programs.size() ? " and " : ", ") + printable_text(programs[index]);
  }
  if (programs.size() > most_named) {
    text += " and " + std::to_string(programs.size() - most_named) + " more";
  }
  return text;
}

// A DLL that no one packed and Windows lacks is named whatever the report
// level: the packed program would not start, or fail later without a
// word, on the machine it ships to.
void check_program_dependencies(const pack_options& options, const std::vector<pack_entry>& entries) {
  const dependency_report report = check_dependencies(entries);
  if (options.report == report_level::verbose) {
    for (const program_imports& program : report.programs) {
      std::string line = "imports of " + printable_text(program.program) + ":";
      for (const imported_dll& dll : program.dlls) {
        // Comparing addresses with the front element tells the first DLL, which follows the colon
        // without a comma. An item looks like "x.dll (delay-loaded, packed: x.dll)".
        line += std::string(&dll == &program.dlls.front() ? " " : ", ") + printable_utf8(dll.name) + " (" + (dll.delayed ? "delay-loaded, " : "") + origin_text(dll) +
                (dll.origin == dll_origin::package ? ": " + printable_text(dll.packed_as) : "") + ")";
      }
      print_text(stderr, "%s\n", line.c_str());
    }
  }
  std::string names;
  for (const missing_dll& dll : report.missing) {
    // Picks between "needs" with "the program" and "need" with "them" in the warning.
    const bool one = dll.needed_by.size() == 1;
    print_text(stderr,
               "feldro-onefile: warning: %s %s %s, which is neither in the package nor part of Windows: "
               "pack it beside %s%s\n",
               named_programs(dll.needed_by).c_str(), one ? "needs" : "need", printable_utf8(dll.name).c_str(),
               one ? "the program" : "them", remedy_for(dll.name).c_str());
    names += (names.empty() ? "" : ", ") + printable_utf8(dll.name);
  }
  // Tested after the loop, so every missing DLL has had its own warning with a remedy before the
  // error ends the pack.
  if (options.fail_on_missing_dll && !report.missing.empty()) {
    throw packer_error("--fail-on-missing-dll: the package's programs need " + names +
                       ", which " + (report.missing.size() == 1 ? "is" : "are") +
                       " neither in the package nor part of Windows");
  }
}

// What the phases of a pack decide, each for those after it, as a linker's
// writer runs its phases over one context: collect (the entries), texts
// (the launcher's block), resources (icon, version block, manifest,
// splash), the cache folder's name, kit (the launcher with its texts), write
// and seal (the executable and its attached data; the digest and the cache
// identity, the headers, the commit).
struct pack_plan {
  // The main program comes first; checks and messages rely on that place, and the entries are
  // written in this order.
  std::vector<pack_entry> entries;
  // The sum of the collected sizes, used for the progress line, the launcher's texts and the JSON
  // report.
  std::uint64_t total_bytes = 0;
  std::u16string product;  // as the version block names it, unpadded
  // Here the product is padded with spaces; code that needs the plain name takes the field above.
  built_in_texts texts;
  std::u16string cache_prefix;  // with --cache, the folder up to the build id
  std::vector<resource_item> resources;
  // The launcher's image with its texts filled in. It is also passed along when the digest and the
  // cache identity are written.
  std::vector<unsigned char> launcher;
};

void collect(const pack_options& options, pack_plan& plan) {
  exclusion_report exclusions;
  // The steps below read the first entry without testing for an empty list, so collect_entries
  // must return at least the main program or throw.
  plan.entries = collect_entries(options.main_program, options.input_directory, options.excludes,
                                 options.additions, &exclusions);
  report_exclusions(options, exclusions);
  check_main_program(plan.entries.front().source);
  // Needs the finished entry list, to compare the output with every input before anything is
  // opened for writing.
  check_output(options.output, plan.entries, options.input_directory);
  check_program_dependencies(options, plan.entries);
  for (const pack_entry& entry : plan.entries) {
    plan.total_bytes += entry.size;
  }
}

// The block of built-in texts.
void fill_texts(const pack_options& options, pack_plan& plan) {
  // Must run after collect, whose total goes into the texts, and before the resources, the cache
  // folder and the launcher, which all read them.
  built_in_texts& texts = plan.texts;
  texts.company = option_text(options.company, "company");
  // Without --product, "app.exe" gives "app". A conversion error then names --main, the option the
  // text came from.
  plan.product = options.product ? option_text(*options.product, "product")
                                 : option_text(path_text(options.main_program.stem()), "main");
  texts.product = plan.product;
  // A product of 3 units gets 57 spaces. plan.product was stored before this and stays unpadded
  // for the version block and the cache folder.
  if (texts.product.size() < padded_product_length) {
    texts.product.resize(padded_product_length, u' ');
  }
  texts.version = version_string(options.version);
  texts.fixed_arguments = option_text(options.fixed_arguments, "args");
  const std::string unpacked_size = std::to_string(plan.total_bytes);
  // Assigning through iterators widens each digit to a UTF-16 unit.
  texts.unpacked_size.assign(unpacked_size.begin(), unpacked_size.end());
}

// With --cache, the folder's levels, checked now with a build id of its
// length (the id is known once the attached data is written).
void plan_cache_folder(const pack_options& options, pack_plan& plan) {
  if (!options.cache) {
    return;
  }
  plan.cache_prefix = cache_folder_prefix(plan.texts.company, plan.product, plan.texts.version) + u"-";
  check_cache_folder_fits(plan.cache_prefix);
  for (const pack_entry& entry : plan.entries) {
    // Both names go through windows_name_key, so they are compared by key and not by exact
    // spelling. Such an entry would share its file name with the record in the same folder.
    if (windows_name_key(entry.name) == windows_name_key(cache_record::file_name)) {
      throw packer_error("--cache: the entry '" + utf16_to_utf8(entry.name) +
                         "' has the name of the cache folder's completion record");
    }
  }
}

void prepare_kit(const pack_options& options, pack_plan& plan) {
  // The texts are put into the launcher here, so a later change to plan.texts would not reach the
  // output.
  plan.launcher = launcher_with_texts(launcher_kit_path(), plan.texts);
  if (options.console) {
    // Changes the image in memory, so it has to happen before executable_writer is given the
    // launcher.
    pe::set_subsystem(plan.launcher, pe::subsystem_console);
  }
}

struct pack_result {
  // The bytes of the attached data as written, without the launcher and its resources.
  std::uint64_t compressed_size;
  std::uint64_t size;
  // Empty when packing without --cache.
  std::u16string cache_folder;
};

// The executable with its attached data, sealed and committed.
pack_result write_and_seal(const pack_options& options, const pack_plan& plan) {
  // Declared first because the writers below use it, and so destroyed after them. Any exception
  // before commit leaves this function without committing.
  output_file out(options.output);
  executable_writer executable(out, plan.launcher, plan.resources, largest_image_size);
  hashing_sink hashed(executable.attached_data());
  // With --cache the attached data passes through the hash on its way to the file; otherwise it
  // goes there directly and hashed is never fed. The cast gives both branches the same type.
  byte_sink& attached_out = options.cache ? static_cast<byte_sink&>(hashed) : executable.attached_data();
  attached_data_writer attached(attached_out, {options.level, compression_workers()});
  pack_progress progress(options.report, plan.entries.size(), plan.total_bytes);
  std::vector<unsigned char> buffer(read_chunk_size);
  for (const pack_entry& entry : plan.entries) {
    progress.file_started(printable_text(entry.name), entry.size);
    // The size is announced before the content, so copy_content must deliver exactly that many
    // bytes or throw.
    attached.begin_entry(entry.name, entry.size);
    copy_content(entry, attached, buffer, progress);
  }
  // The digest and the byte count are taken only after this call, when no more attached data can
  // follow.
  attached.finish();
  write_stream_digest(out, plan.launcher, attached.stream_digest());
  // The hash covers the attached data alone and is complete only now, which is why the folder's
  // name could be planned just up to the build id.
  const std::u16string cache_folder =
      options.cache ? write_cache_identity(out, plan.launcher, plan.cache_prefix, hashed.finish()) : u"";
  // Comes after the digest and the cache identity are written, so that sealing sees their final
  // bytes; the commit then follows as the last change to the output.
  executable.finish();
  out.commit();
  // Reported after the commit, so the summary line never announces a file that was not kept.
  progress.finished(printable_utf8(path_text(options.output)), out.size());
  return {attached.bytes_written(), out.size(), cache_folder};
}

void report_json(const pack_options& options, const pack_plan& plan, const pack_result& result) {
  const std::optional<std::u16string> output = utf8_to_utf16(path_text(options.output));
  // Brings its own leading comma, so leaving it out still gives valid JSON.
  const std::string cache_field =
      options.cache ? ", \"cache_folder\": " + json_string(result.cache_folder) : std::string();
  // The SHA-256 is taken by reading the output file again, so this may run only after the commit.
  // An output path that is not UTF-8 is shown as "?".
  print_text(stdout, "{\"output\": %s, \"entries\": %zu, \"unpacked_size\": %llu, \"compressed_size\": %llu, "
              "\"size\": %llu, \"sha256\": \"%s\"%s}\n",
              json_string(output.value_or(u"?")).c_str(), plan.entries.size(),
              static_cast<unsigned long long>(plan.total_bytes),
              static_cast<unsigned long long>(result.compressed_size), static_cast<unsigned long long>(result.size),
              sha256_of_file(options.output).c_str(), cache_field.c_str());
}

}  // namespace

// The order of the calls is fixed by the data: the texts need the total from collect, the
// resources and the cache folder need the texts, and the launcher must be ready before writing
// starts. All the checks on options and input made before write_and_seal can therefore fail
// without the output having been opened.
void pack(const pack_options& options) {
  pack_plan plan;
  collect(options, plan);
  fill_texts(options, plan);
  plan.resources = make_resources(options, plan.texts, plan.product);
  plan_cache_folder(options, plan);
  prepare_kit(options, plan);
  const pack_result result = write_and_seal(options, plan);
  if (options.json) {
    report_json(options, plan, result);
  }
}
