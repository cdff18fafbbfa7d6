#include "packer/archive/entry_list.h"

#include <fcntl.h>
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

}  // namespace

std::vector<pack_entry> collect_entries(const fs::path& main_program, const std::optional<fs::path>& input_directory) {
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

  std::vector<pack_entry> entries;
  const fs::path main_name = main_inside ? *main_inside : main_program.filename();
  entries.push_back(readable_entry(entry_name_for(main_name), main_program));

  if (input_directory) {
    std::vector<pack_entry> files;
    // The error of a step names the directory being entered or listed.
    fs::path listing = directory;
    fs::recursive_directory_iterator found(directory, error);
    for (; !error && found != fs::recursive_directory_iterator(); found.increment(error)) {
      const fs::path path = found->path();
      std::error_code kind_error;
      if (found->is_symlink(kind_error) && !fs::exists(path, kind_error)) {
        throw packer_error("cannot pack '" + path.string() + "': it is a symbolic link to nothing");
      }
      if (found->is_symlink(kind_error) && found->is_directory(kind_error)) {
        throw packer_error("cannot pack '" + path.string() +
                           "': it is a link to a directory, which is not followed; link or copy its files instead");
      }
      listing = found->is_directory(kind_error) ? path : path.parent_path();
      if (!found->is_regular_file(kind_error)) {
        continue;
      }
      const fs::path relative = path.lexically_relative(directory);
      if (main_inside && relative == *main_inside) {
        continue;
      }
      files.push_back(readable_entry(entry_name_for(relative), path));
    }
    if (error) {
      throw packer_error("cannot read '" + listing.string() + "': " + error.message());
    }
    std::sort(files.begin(), files.end(), [](const pack_entry& left, const pack_entry& right) {
      return left.name < right.name;
    });
    entries.insert(entries.end(), std::make_move_iterator(files.begin()), std::make_move_iterator(files.end()));
  }
  check_distinct(entries);
  return entries;
}
