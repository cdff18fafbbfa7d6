#pragma once
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

// Writes files below one directory and never outside it. Each level is
// opened without following symbolic links, and each file is written under a
// fresh name and renamed into place, so a link, hard link or special file
// already standing in the tree is replaced, never written through. Failures
// throw a visitor_error that names the file.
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
  [[noreturn]] void fail(const std::string& what, int error_number) const;
  void close_file();

  std::filesystem::path root_;
  int root_descriptor_ = -1;
  int directory_descriptor_ = -1;
  int file_descriptor_ = -1;
  std::string shown_name_;
  std::string leaf_;
  std::string temporary_name_;
  unsigned long file_count_ = 0;
};
