#pragma once
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// Writes files below one directory and never outside it. Each level is
// opened relative to the one above without following a link, and each file
// is written under a fresh name and renamed into place, so a link, junction,
// hard link or special file already standing in the tree is replaced, never
// written through; a link where a directory level is needed stops the
// writing. Failures throw a visitor_error that names the file.
class contained_writer {
 public:
  explicit contained_writer(const std::filesystem::path& root);
  ~contained_writer();
  contained_writer(const contained_writer&) = delete;
  contained_writer& operator=(const contained_writer&) = delete;

  // `components` are the directory levels and the file name, in UTF-8.
  void begin_file(const std::vector<std::string>& components);
  void write(const unsigned char* data, size_t size);
  void end_file();

 private:
  struct native_tree;
  std::unique_ptr<native_tree> tree_;
};

// Why a directory level cannot be used, in the same words on every host.
inline constexpr char link_in_place_of_directory[] = "a link stands in its place, which is never followed";
inline constexpr char file_in_place_of_directory[] = "something that is not a directory stands in its place";
