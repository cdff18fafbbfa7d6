#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "packer/io/file_system.h"
#include "packer/packer_error.h"

// Bounded random access to the bytes of a file. Every read is checked
// against the size; one that would leave the file throws a packer_error that
// says which part was being read.
class byte_source {
 public:
  virtual ~byte_source() = default;
  virtual std::uint64_t size() const = 0;
  void read(std::uint64_t offset, void* out, size_t count, const char* what) const;
  std::uint16_t u16(std::uint64_t offset, const char* what) const;
  std::uint32_t u32(std::uint64_t offset, const char* what) const;
  std::uint64_t u64(std::uint64_t offset, const char* what) const;

 protected:
  virtual void read_inside(std::uint64_t offset, void* out, size_t count) const = 0;
};

class memory_source : public byte_source {
 public:
  explicit memory_source(std::span<const unsigned char> bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }

 protected:
  void read_inside(std::uint64_t offset, void* out, size_t count) const override;

 private:
  std::span<const unsigned char> bytes_;
};

// What stands at a path is not the regular file that was to be read: a
// directory, FIFO, device, or a link where none may be.
class not_a_regular_file : public packer_error {
 public:
  using packer_error::packer_error;
};

enum class final_link { follow, refuse };

// A regular file, opened without blocking, so that a FIFO or device is
// refused rather than waited on or read without end. Its size is the size
// it had when it was opened.
class file_source : public byte_source {
 public:
  explicit file_source(const std::filesystem::path& path, final_link link = final_link::follow);
  ~file_source() override;
  file_source(const file_source&) = delete;
  file_source& operator=(const file_source&) = delete;
  std::uint64_t size() const override { return size_; }
  const std::string& name() const { return name_; }
  const file_identity& identity() const { return identity_; }
  // Up to `count` bytes at `offset` as the file holds them now, whatever
  // its size was: fewer at its end, and 0 past it.
  size_t read_some(std::uint64_t offset, void* out, size_t count) const;

 protected:
  void read_inside(std::uint64_t offset, void* out, size_t count) const override;

 private:
  struct native_file;
  std::string name_;
  std::unique_ptr<native_file> file_;
  std::uint64_t size_ = 0;
  file_identity identity_;
};
