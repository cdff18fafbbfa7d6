#pragma once
#include <cstdint>
#include <string_view>
#include <vector>

#include "packer/io/byte_sink.h"
#include "packer/io/xxh64.h"

struct ZSTD_CCtx_s;

// The fields that open an entry of the entry stream: the name's UTF-16
// units, its zero unit and the size. Nothing is checked.
std::vector<unsigned char> entry_fields(std::u16string_view name, std::uint64_t size);

struct compression_settings {
  int level = 0;
  // zstd worker threads. Any count from 1 up gives the same frame, since
  // the jobs they share are cut at a size the level fixes, so the output
  // does not depend on the machine; 0 compresses on the calling thread
  // alone and gives a frame of its own (no packer writes one).
  int workers = 1;
  // The size of each job; 0 for the level's own, job_size_for_level().
  size_t job_size = 0;
};

// The size of the jobs zstd's workers compress at `level`, fixed by the
// level alone so that the frame is the same on every machine. Each job
// also reads as much of the stream before it as the level's overlap asks,
// so a smaller job loses little but spends more on that reading; the slow
// levels take larger jobs.
size_t job_size_for_level(int level);

// Writes the attached data to `out` as it goes: the header, one zstd frame
// holding the entry stream, three zero bytes and the count. Nothing is held
// but zstd's own buffers. Each entry is begin_entry() and then exactly
// `size` bytes of content through add_content().
class attached_data_writer {
 public:
  attached_data_writer(byte_sink& out, const compression_settings& settings);
  ~attached_data_writer();
  attached_data_writer(const attached_data_writer&) = delete;
  attached_data_writer& operator=(const attached_data_writer&) = delete;

  void begin_entry(std::u16string_view name, std::uint64_t size);
  void add_content(const void* data, size_t size);
  // The empty name, the end of the frame, the zero fill and the count.
  void finish();

  std::uint64_t bytes_written() const { return bytes_written_; }
  // The XXH64 of the entry stream, once finished.
  std::uint64_t stream_digest() const { return digest_.digest(); }

 private:
  void compress(const void* data, size_t size, bool end);
  void emit(unsigned char* data, size_t size);

  byte_sink& out_;
  ZSTD_CCtx_s* context_ = nullptr;
  std::vector<unsigned char> output_;
  std::uint64_t content_left_ = 0;
  std::uint64_t frame_bytes_ = 0;
  std::uint64_t bytes_written_ = 0;
  bool finished_ = false;
  xxh64 digest_;
};
