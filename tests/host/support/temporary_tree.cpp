/*
 * Makes a directory of its own for a test, fills it with files and deletes it with all it holds
 * when the object goes. Failing to make, write or read throws a std::runtime_error; failures of
 * the clean-up are passed over.
 */
#include "tests/host/support/temporary_tree.h"

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

temporary_tree::temporary_tree() {
  std::string pattern = (std::filesystem::temp_directory_path() / "feldro-test-XXXXXX").string();
  std::vector<char> name(pattern.begin(), pattern.end());
  // mkdtemp writes the chosen name over the X's in place, so it needs a writable buffer that ends
  // in a null.
  name.push_back(0);
  if (mkdtemp(name.data()) == nullptr) {
    throw std::runtime_error("cannot make a temporary directory");
  }
  path_ = name.data();
}

temporary_tree::~temporary_tree() {
  std::error_code ignored;
  // Entries can't be removed from a directory without write permission, which a test may have
  // taken away.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path temporary_tree::write(const std::string& relative, const std::string& content) const {
  const std::filesystem::path file = path_ / relative;
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out << content;
  // A stream only notes a failed open or write; the flush brings it out before the path is
  // returned.
  if (!out.flush()) {
    throw std::runtime_error("cannot write " + file.string());
  }
  return file;
}

std::string names_in(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  std::string joined;
  for (const std::string& name : names) {
    joined += (joined.empty() ? "" : " ") + name;
  }
  return joined;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw std::runtime_error("cannot read " + path.string());
  }
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
