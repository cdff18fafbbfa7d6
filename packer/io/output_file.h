#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "packer/io/byte_sink.h"

// The file being written: a temporary file beside the destination, which
// becomes the destination only when commit() is called. If the packer fails
// or is interrupted, the temporary file goes away and the destination is
// left as it was: on Linux for SIGINT, SIGTERM and SIGHUP; on Windows
// however the packer ends, for the file is marked for deletion until it is
// committed.
class output_file : public byte_sink {
 public:
  explicit output_file(const std::filesystem::path& destination);
  ~output_file() override;
  output_file(const output_file&) = delete;
  output_file& operator=(const output_file&) = delete;

  void write(const void* data, size_t size) override { write_at(size_, data, size); }
  // Overwrites bytes already written, for fields known only at the end.
  void write_at(std::uint64_t offset, const void* data, size_t size);
  // Reads back `size` bytes written at `offset`, for what is computed over
  // the whole file at the end.
  void read_at(std::uint64_t offset, void* data, size_t size) const;
  std::uint64_t size() const { return size_; }
  void commit();

 private:
  struct native_file;
  std::filesystem::path destination_;
  std::unique_ptr<native_file> file_;
  std::uint64_t size_ = 0;
};
