#include "packer/archive/entry_list.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>

#include "packer/archive/entry_names.h"
#include "packer/packer_error.h"
#include "packer/io/utf16.h"

namespace fs = std::filesystem;

namespace {

// "a/b/c" relative to the input becomes "a\b\c"; a component holding a
// backslash would turn into two on Windows.
std::u16string entry_name_for(const fs::path& relative) {
  std::u16string name;
  for (const fs::path& component : relative) {
    const std::string text = component.string();
    const std::optional<std::u16string> wide = utf8_to_utf16(text);
    if (!wide) {
      throw packer_error("cannot pack '" + relative.string() + "': its name is not valid UTF-8");
    }
    if (wide->find(u'\\') != std::u16string::npos) {
      throw packer_error("cannot pack '" + relative.string() + "': its name holds a backslash");
    }
    if (!name.empty()) {
      name += u'\\';
    }
    name += *wide;
  }
  if (const std::optional<std::string> problem = entry_name_problem(name)) {
    throw packer_error("cannot pack '" + relative.string() + "' as '" + utf16_to_utf8(name) + "': " + *problem);
  }
  return name;
}

// Opens the file once, so that an unreadable one is told before any work,
// and notes what it is. A link to a file is packed as the file it names,
// which is what is opened later; without blocking, so a FIFO or device is
// refused here.
pack_entry readable_entry(std::u16string name, const fs::path& named) {
  std::error_code error;
  const fs::path source = fs::is_symlink(fs::symlink_status(named, error)) ? fs::canonical(named, error) : named;
  if (error) {
    throw packer_error("cannot pack '" + named.string() + "': " + error.message());
  }
  const int descriptor = open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (descriptor < 0) {
    throw_system_error("cannot read '" + named.string() + "'", errno);
  }
  struct stat status = {};
  const bool known = fstat(descriptor, &status) == 0;
  const int error_number = errno;
  close(descriptor);
  if (!known) {
    throw_system_error("cannot read '" + named.string() + "'", error_number);
  }
  if (!S_ISREG(status.st_mode)) {
    throw packer_error("cannot pack '" + named.string() + "': it is not a regular file");
  }
  return {std::move(name), source, static_cast<std::uint64_t>(status.st_size),
          static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

std::string named_with_source(const pack_entry& entry) {
  return "'" + utf16_to_utf8(entry.name) + "' (from '" + entry.source.string() + "')";
}

// Windows sees one file where two names differ only in letter case, and
// cannot hold a file where another entry needs a directory.
void check_distinct(const std::vector<pack_entry>& entries) {
  std::map<std::u16string, const pack_entry*> files;
  std::map<std::u16string, const pack_entry*> directories;
  for (const pack_entry& entry : entries) {
    const std::u16string key = windows_name_key(entry.name);
    const auto [file, added] = files.emplace(key, &entry);
    if (!added) {
      throw packer_error(named_with_source(*file->second) + " and " + named_with_source(entry) +
                         " would be the same file on Windows");
    }
    for (size_t end = key.find(u'\\'); end != std::u16string::npos; end = key.find(u'\\', end + 1)) {
      directories.emplace(key.substr(0, end), &entry);
    }
  }
  for (const auto& [key, entry] : files) {
    if (const auto directory = directories.find(key); directory != directories.end()) {
      throw packer_error("'" + utf16_to_utf8(entry->name) + "' is a file, but '" +
                         utf16_to_utf8(directory->second->name) + "' needs a directory of that name");
    }
  }
}

// A pattern without "/" is matched against each level's name, so "*.pdb"
// leaves out such files at any depth and "tests" a whole folder; one with
// "/" against the path from the top, level by level ("docs/*.md").
bool excluded(const fs::path& relative, const std::vector<std::string>& excludes) {
  for (const std::string& pattern : excludes) {
    const bool whole_path = pattern.find('/') != std::string::npos;
    fs::path prefix;
    for (const fs::path& component : relative) {
      prefix /= component;
      const std::string subject = whole_path ? prefix.generic_string() : component.string();
      if (fnmatch(pattern.c_str(), subject.c_str(), FNM_PATHNAME | FNM_PERIOD) == 0) {
        return true;
      }
    }
  }
  return false;
}

// Every regular file under `directory` but those left out, named
// `placed_at` (possibly empty) joined with its path relative to `directory`.
void collect_directory(const fs::path& directory, const fs::path& placed_at, const std::vector<std::string>& excludes,
                       const std::optional<fs::path>& skip, std::vector<pack_entry>& files) {
  std::error_code error;
  // The error of a step names the directory being entered or listed.
  fs::path listing = directory;
  fs::recursive_directory_iterator found(directory, error);
  for (; !error && found != fs::recursive_directory_iterator(); found.increment(error)) {
    const fs::path path = found->path();
    const fs::path relative = path.lexically_relative(directory);
    if (excluded(relative, excludes)) {
      found.disable_recursion_pending();
      continue;
    }
    std::error_code kind_error;
    if (found->is_symlink(kind_error) && !fs::exists(path, kind_error)) {
      throw packer_error("cannot pack '" + path.string() + "': it is a symbolic link to nothing");
    }
    if (found->is_symlink(kind_error) && found->is_directory(kind_error)) {
      throw packer_error("cannot pack '" + path.string() +
                         "': it is a link to a directory, which is not followed; link or copy its files instead");
    }
    listing = found->is_directory(kind_error) ? path : path.parent_path();
    if (!found->is_regular_file(kind_error) || (skip && relative == *skip)) {
      continue;
    }
    files.push_back(readable_entry(entry_name_for(placed_at / relative), path));
  }
  if (error) {
    throw packer_error("cannot read '" + listing.string() + "': " + error.message());
  }
}

// "SRC" or "SRC=DEST": DEST, relative, is where SRC goes inside; by default
// SRC's own name at the top. A folder brings every regular file under it.
void collect_addition(const std::string& addition, std::vector<pack_entry>& files) {
  const size_t equals = addition.find('=');
  const fs::path source = addition.substr(0, equals);
  std::error_code error;
  if (source.empty() || !fs::exists(source, error)) {
    throw packer_error("--add '" + addition + "': '" + source.string() + "' does not exist");
  }
  const fs::path normal = source.lexically_normal();
  const fs::path destination = equals != std::string::npos ? fs::path(addition.substr(equals + 1))
                               : normal.has_filename()      ? normal.filename()
                                                            : normal.parent_path().filename();
  if (destination.empty() || destination.is_absolute() || *destination.begin() == "..") {
    throw packer_error("--add '" + addition + "': the place inside must be a relative path within the program");
  }
  if (fs::is_directory(source, error)) {
    collect_directory(source, destination, {}, std::nullopt, files);
  } else {
    files.push_back(readable_entry(entry_name_for(destination), source));
  }
}

}  // namespace

std::vector<pack_entry> collect_entries(const fs::path& main_program, const std::optional<fs::path>& input_directory,
                                        const std::vector<std::string>& excludes,
                                        const std::vector<std::string>& additions) {
  std::error_code error;
  if (!fs::exists(main_program, error)) {
    throw packer_error("the main program '" + main_program.string() + "' does not exist");
  }
  std::optional<fs::path> main_inside;
  fs::path directory;
  if (input_directory) {
    directory = fs::canonical(*input_directory, error);
    if (error || !fs::is_directory(directory)) {
      throw packer_error("the input directory '" + input_directory->string() + "' is not a directory");
    }
    const fs::path relative = fs::canonical(main_program, error).lexically_relative(directory);
    if (!relative.empty() && *relative.begin() != "..") {
      main_inside = relative;
    }
  }
  if (main_inside && excluded(*main_inside, excludes)) {
    throw packer_error("--exclude leaves out the main program '" + main_program.string() + "', which cannot be");
  }

  std::vector<pack_entry> entries;
  const fs::path main_name = main_inside ? *main_inside : main_program.filename();
  entries.push_back(readable_entry(entry_name_for(main_name), main_program));

  std::vector<pack_entry> files;
  if (input_directory) {
    collect_directory(directory, fs::path(), excludes, main_inside, files);
  }
  for (const std::string& addition : additions) {
    collect_addition(addition, files);
  }
  // Stable, so that of two files of one name the input's is told first.
  std::stable_sort(files.begin(), files.end(), [](const pack_entry& left, const pack_entry& right) {
    return left.name < right.name;
  });
  entries.insert(entries.end(), std::make_move_iterator(files.begin()), std::make_move_iterator(files.end()));
  check_distinct(entries);
  return entries;
}
