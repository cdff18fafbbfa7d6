#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

#include "packer/io/byte_sink.h"

// The file being written: a temporary file beside the destination, which
// becomes the destination only when commit() is called. If the packer fails,
// or is interrupted by SIGINT, SIGTERM or SIGHUP, the temporary file goes
// away and the destination is left as it was.
class output_file : public byte_sink {
 public:
  explicit output_file(const std::filesystem::path& destination);
  ~output_file() override;
  output_file(const output_file&) = delete;
  output_file& operator=(const output_file&) = delete;

  void write(const void* data, size_t size) override;
  // Overwrites bytes already written, for fields known only at the end.
  void write_at(std::uint64_t offset, const void* data, size_t size);
  std::uint64_t size() const { return size_; }
  void commit();

 private:
  std::filesystem::path destination_;
  std::string temporary_path_;
  int descriptor_ = -1;
  std::uint64_t size_ = 0;
};
