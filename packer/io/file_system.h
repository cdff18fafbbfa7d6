#pragma once
#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

// What the packer asks of the host's file system, in one form for Linux and
// Windows. Paths on Windows may be of any length: they are handed to the
// system in their verbatim form.

// One file, whatever its names: device and inode on Linux, volume serial
// and file index on Windows.
struct file_identity {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  auto operator<=>(const file_identity&) const = default;
};

enum class file_kind { missing, regular, directory, other };

struct file_status {
  file_kind kind = file_kind::missing;  // of what the path leads to, links followed
  bool is_link = false;                 // the last component is a link (symbolic link or junction)
};

// What stands at `path`; a link to nothing is `missing` and a link.
file_status status_of(const std::filesystem::path& path);

// Whether the file at `path` is marked read-only: no write permission for
// anyone on Linux (root would write it all the same), the read-only
// attribute on Windows. False when nothing stands there.
bool is_read_only(const std::filesystem::path& path);

// The identity of what `path` leads to, or nothing when it cannot be opened.
std::optional<file_identity> identity_of(const std::filesystem::path& path);

// The full path with every link resolved, in the host's plain form; a
// packer_error when it cannot be had.
std::filesystem::path canonical_path(const std::filesystem::path& path);

struct listed_entry {
  std::filesystem::path name;  // one component
  file_status status;
};

// The entries of a directory but "." and "..", in no particular order; a
// packer_error that names the directory when it cannot be read.
std::vector<listed_entry> list_directory(const std::filesystem::path& directory);
