#pragma once
#include <filesystem>

// A fresh directory under $TMPDIR (or /tmp), removed with its contents when
// the object goes. An interruption removes it too, once the files its user
// registered in it are gone (see interruption.h).
class temporary_directory {
 public:
  temporary_directory();
  ~temporary_directory();
  temporary_directory(const temporary_directory&) = delete;
  temporary_directory& operator=(const temporary_directory&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};
