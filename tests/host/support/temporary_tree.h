#pragma once
#include <filesystem>
#include <string>

// A directory of files for one test, removed at the end.
class temporary_tree {
 public:
  temporary_tree();
  ~temporary_tree();
  temporary_tree(const temporary_tree&) = delete;
  temporary_tree& operator=(const temporary_tree&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& relative) const { return path_ / relative; }
  // Writes path()/relative, making the directories above it.
  std::filesystem::path write(const std::string& relative, const std::string& content) const;

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);

// The names in `directory`, sorted and joined by spaces; "" for none.
std::string names_in(const std::filesystem::path& directory);
