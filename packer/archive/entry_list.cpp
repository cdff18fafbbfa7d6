/*
 * Builds the list of files to pack: the main program goes first, then come the files of the input
 * directory and the additions, sorted together behind it. Each file gets its inside name from
 * entry_name_for and is opened once by readable_entry, which records its size and identity.
 * Exclude patterns act on the walk of the input directory, not on additions. Names are compared
 * with one another last, over the complete list, since an addition can clash with a file of the
 * input.
 */
#include "packer/archive/entry_list.h"

#include <algorithm>
#include <map>
#include <set>

#include "packer/archive/entry_names.h"
#include "packer/archive/exclude_patterns.h"
#include "packer/io/byte_source.h"
#include "packer/io/path_text.h"
#include "packer/io/utf16.h"
#include "packer/packer_error.h"

namespace fs = std::filesystem;

namespace {

// "a/b/c" relative to the input becomes "a\b\c"; a component holding a
// backslash would turn into two on Windows.
std::u16string entry_name_for(const fs::path& relative) {
  std::u16string name;
  for (const fs::path& component : relative) {
    if (!has_text_form(component)) {
      throw packer_error("cannot pack '" + path_text(relative) + "': its name is not valid UTF-16");
    }
    const std::string text = path_text(component);
    const std::optional<std::u16string> wide = utf8_to_utf16(text);
    if (!wide) {
      throw packer_error("cannot pack '" + path_text(relative) + "': its name is not valid UTF-8");
    }
    if (wide->find(u'\\') != std::u16string::npos) {
      throw packer_error("cannot pack '" + path_text(relative) + "': its name holds a backslash");
    }
    if (!name.empty()) {
      name += u'\\';
    }
    name += *wide;
  }
  // Checked on the joined name, because the length limit counts the separators too.
  if (const std::optional<std::string> problem = entry_name_problem(name)) {
    throw packer_error("cannot pack '" + path_text(relative) + "' as '" + utf16_to_utf8(name) + "': " + *problem);
  }
  return name;
}

// Opens the file once, so that an unreadable one is told before any work,
// and notes what it is. A link to a file is packed as the file it names,
// which is what is opened later.
pack_entry readable_entry(std::u16string name, const fs::path& named) {
  fs::path source = named;
  // The link is resolved here because the open below refuses a link as the last component. The
  // entry keeps the name it was given, so a link "run.exe" to "v2.exe" is packed as "run.exe" with
  // the content of "v2.exe".
  if (status_of(named).is_link) {
    try {
      source = canonical_path(named);
    } catch (const packer_error& error) {
      throw packer_error("cannot pack '" + path_text(named) + "': " + error.what());
    }
  }
  try {
    const file_source file(source, final_link::refuse);
    // Size and identity are taken from the one open file, so they describe the same file even if
    // the path is replaced meanwhile.
    return {std::move(name), source, file.size(), file.identity()};
  } catch (const not_a_regular_file&) {
    throw packer_error("cannot pack '" + path_text(named) + "': it is not a regular file");
  }
}

std::string named_with_source(const pack_entry& entry) {
  return "'" + utf16_to_utf8(entry.name) + "' (from '" + path_text(entry.source) + "')";
}

// Windows sees one file where two names differ only in letter case, and
// cannot hold a file where another entry needs a directory.
void check_distinct(const std::vector<pack_entry>& entries) {
  // Both maps point into `entries`, which must not change while they are in use.
  std::map<std::u16string, const pack_entry*> files;
  std::map<std::u16string, const pack_entry*> directories;
  for (const pack_entry& entry : entries) {
    const std::u16string key = windows_name_key(entry.name);
    const auto [file, added] = files.emplace(key, &entry);
    if (!added) {
      throw packer_error(named_with_source(*file->second) + " and " + named_with_source(entry) +
                         " would be the same file on Windows");
    }
    // The key "A\B\C.TXT" adds "A" and "A\B": each level above the file has to be a directory. The
    // first entry that needs a level is the one kept for the message.
    for (size_t end = key.find(u'\\'); end != std::u16string::npos; end = key.find(u'\\', end + 1)) {
      directories.emplace(key.substr(0, end), &entry);
    }
  }
  // Done once all names are in, since the file "data" may come before or after "data\x.txt" in the
  // list.
  for (const auto& [key, entry] : files) {
    if (const auto directory = directories.find(key); directory != directories.end()) {
      throw packer_error("'" + utf16_to_utf8(entry->name) + "' is a file, but '" +
                         utf16_to_utf8(directory->second->name) + "' needs a directory of that name");
    }
  }
}

// A relative path as users read it whatever the host: "/" between levels.
std::string levels_text(const fs::path& relative) {
  std::string text;
  for (const fs::path& component : relative) {
    text += (text.empty() ? "" : "/") + path_text(component);
  }
  return text;
}

// Every regular file under `directory` but those left out, named
// `placed_at` (possibly empty) joined with its path relative to the top
// directory, `relative` being where `directory` stands in it.
void collect_level(const fs::path& directory, const fs::path& relative, const fs::path& placed_at,
                   exclude_patterns& excludes, const std::optional<fs::path>& skip, std::vector<pack_entry>& files,
                   std::vector<std::string>& left_out) {
  for (const listed_entry& entry : list_directory(directory)) {
    const fs::path path = directory / entry.name;
    const fs::path below = relative / entry.name;
    // Asked before the kind is looked at, so a pattern can also leave out a link that would
    // otherwise be an error. A folder left out is not entered and is recorded once for all it
    // holds.
    if (excludes.leaves_out(below)) {
      left_out.push_back(levels_text(below));
      continue;
    }
    if (entry.status.is_link && entry.status.kind == file_kind::missing) {
      throw packer_error("cannot pack '" + path_text(path) + "': it is a symbolic link to nothing");
    }
    if (entry.status.is_link && entry.status.kind == file_kind::directory) {
      throw packer_error("cannot pack '" + path_text(path) +
                         "': it is a link to a directory, which is not followed; link or copy its files instead");
    }
    if (entry.status.kind == file_kind::directory) {
      // `placed_at` is passed on unchanged because `below` already carries the levels walked. For
      // "assets=data", the file "img/a.png" under "assets" is named "data\img\a.png".
      collect_level(path, below, placed_at, excludes, skip, files, left_out);
    } else if (entry.status.kind == file_kind::regular && !(skip && below == *skip)) {
      files.push_back(readable_entry(entry_name_for(placed_at / below), path));
    }
  }
}

// "SRC" or "SRC=DEST": DEST, relative, is where SRC goes inside; by default
// SRC's own name at the top. A folder brings every regular file under it.
void collect_addition(const std::string& addition, std::vector<pack_entry>& files) {
  // The first "=" splits, so "a=b=c" places "a" at "b=c". Without one, the whole text is the
  // source.
  const size_t equals = addition.find('=');
  const fs::path source = path_from_text(addition.substr(0, equals));
  const file_status status = source.empty() ? file_status{} : status_of(source);
  if (status.kind == file_kind::missing) {
    throw packer_error("--add '" + addition + "': '" + path_text(source) + "' does not exist");
  }
  const fs::path normal = source.lexically_normal();
  // A source such as "../libs/" ends in a separator and has no file name of its own, so the name
  // is taken from its parent path, giving "libs".
  const fs::path destination = equals != std::string::npos ? path_from_text(addition.substr(equals + 1))
                               : normal.has_filename()      ? normal.filename()
                                                            : normal.parent_path().filename();
  // The empty test must come first, as an empty path has no first component to look at. A ".."
  // further in is refused by entry_name_for once a file is named.
  if (destination.empty() || destination.has_root_path() || *destination.begin() == "..") {
    throw packer_error("--add '" + addition + "': the place inside must be a relative path within the program");
  }
  if (status.kind == file_kind::directory) {
    // Additions were asked for by name, so they are walked with no patterns, and the list of what
    // was left out stays empty.
    exclude_patterns none({});
    std::vector<std::string> left_out;
    collect_level(source, fs::path(), destination, none, std::nullopt, files, left_out);
  } else {
    files.push_back(readable_entry(entry_name_for(destination), source));
  }
}

// Where `path` lies below `directory` (both canonical), or nothing.
std::optional<fs::path> relative_inside(const fs::path& path, const fs::path& directory) {
  // "/p/in/bin/app.exe" in "/p/in" gives "bin/app.exe", while "/p/app.exe" gives "../app.exe" and
  // so nothing. The relative path is empty when the two have different roots.
  const fs::path relative = path.lexically_relative(directory);
  if (relative.empty() || *relative.begin() == "..") {
    return std::nullopt;
  }
  return relative;
}

}  // namespace

std::vector<pack_entry> collect_entries(const fs::path& main_program, const std::optional<fs::path>& input_directory,
                                        const std::vector<std::string>& excludes,
                                        const std::vector<std::string>& additions, exclusion_report* report) {
  exclude_patterns patterns(excludes);
  if (status_of(main_program).kind == file_kind::missing) {
    // Looked up just for the message: with --input app and --main run.exe, where only
    // "app/run.exe" exists, the error suggests --main app/run.exe.
    const fs::path inside = input_directory ? *input_directory / main_program : fs::path();
    const bool is_inside = input_directory && main_program.is_relative() && status_of(inside).kind != file_kind::missing;
    throw packer_error("--main: the main program '" + path_text(main_program) + "' does not exist" +
                       (is_inside ? "; '" + path_text(inside) + "' does: --main is a path of its own, not one inside "
                                    "--input (--main " + path_text(inside) + ")"
                                  : std::string()));
  }
  std::optional<fs::path> main_inside;
  fs::path directory;
  if (input_directory) {
    try {
      directory = canonical_path(*input_directory);
    } catch (const packer_error&) {
      // A failure is kept as an empty path, so the checks below can tell a missing directory from
      // something that is not a directory.
      directory.clear();
    }
    if (directory.empty() && status_of(*input_directory).kind == file_kind::missing) {
      throw packer_error("--input: the input directory '" + path_text(*input_directory) + "' does not exist");
    }
    if (directory.empty() || status_of(directory).kind != file_kind::directory) {
      throw packer_error("--input: the input directory '" + path_text(*input_directory) + "' is not a directory");
    }
    try {
      main_inside = relative_inside(canonical_path(main_program), directory);
    } catch (const packer_error&) {
      main_inside.reset();
    }
  }
  // Tested before any file is opened. pattern_leaving_out marks no pattern as used, so this does
  // not disturb the list of unused ones.
  if (const std::optional<std::string> pattern = main_inside ? patterns.pattern_leaving_out(*main_inside) : std::nullopt) {
    throw packer_error("--exclude '" + *pattern + "' would leave out the main program '" + path_text(main_program) +
                       "', which is always packed: make the pattern narrower");
  }

  std::vector<pack_entry> entries;
  const fs::path main_name = main_inside ? *main_inside : main_program.filename();
  entries.push_back(readable_entry(entry_name_for(main_name), main_program));

  // Kept apart from `entries`, so that sorting cannot move the main program from the front.
  std::vector<pack_entry> files;
  exclusion_report made;
  if (input_directory) {
    collect_level(directory, fs::path(), fs::path(), patterns, main_inside, files, made.left_out);
  }
  // Read only after the walk, because leaves_out marks the patterns as it goes; before it, each
  // would count as unused.
  made.unused_patterns = patterns.unused();
  if (report != nullptr) {
    *report = std::move(made);
  }
  for (const std::string& addition : additions) {
    collect_addition(addition, files);
  }
  // Stable, so that of two files of one name the input's is told first.
  std::stable_sort(files.begin(), files.end(), [](const pack_entry& left, const pack_entry& right) {
    // Compares plain UTF-16 units, not folded keys, so "B.txt" comes before "a.txt".
    return left.name < right.name;
  });
  entries.insert(entries.end(), std::make_move_iterator(files.begin()), std::make_move_iterator(files.end()));
  check_distinct(entries);
  return entries;
}
