#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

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

class file_source : public byte_source {
 public:
  explicit file_source(const std::filesystem::path& path);
  ~file_source() override;
  file_source(const file_source&) = delete;
  file_source& operator=(const file_source&) = delete;
  std::uint64_t size() const override { return size_; }
  const std::string& name() const { return name_; }

 protected:
  void read_inside(std::uint64_t offset, void* out, size_t count) const override;

 private:
  std::string name_;
  int descriptor_ = -1;
  std::uint64_t size_ = 0;
};
