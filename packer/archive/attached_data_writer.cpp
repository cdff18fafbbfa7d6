#include "packer/archive/attached_data_writer.h"

// ZSTD_getCParams, for the level's strategy.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <stdexcept>

#include "attached/format.h"
#include "packer/packer_error.h"

namespace {

// Where the two descriptors stand in the frame, which follows the header.
constexpr size_t frame_header_descriptor_offset =
    attached_format::frame_header_descriptor_offset - attached_format::header_size;
constexpr size_t window_descriptor_offset = attached_format::window_descriptor_offset - attached_format::header_size;

void check(size_t result, const char* what) {
  if (ZSTD_isError(result)) {
    throw packer_error(std::string("zstd cannot ") + what + ": " + ZSTD_getErrorName(result));
  }
}

}  // namespace

std::vector<unsigned char> entry_fields(std::u16string_view name, std::uint64_t size) {
  std::vector<unsigned char> fields;
  for (char16_t unit : name) {
    put_u16(fields, unit);
  }
  put_u16(fields, 0);
  put_u64(fields, size);
  return fields;
}

// By the level's strategy, which sets how much of the window each job reads
// first: the whole window for btultra2 (level 19), half of it for btopt and
// btultra (16 to 18), less below. Measured with zstd's program on the
// benchmark payload (docs/benchmarks.md, "Packing"): 64 MiB jobs were the
// fastest and smallest at level 19, 32 MiB at level 17, 16 MiB at 3, 9 and
// 12.
size_t job_size_for_level(int level) {
  constexpr size_t mebibyte = 1 << 20;
  const ZSTD_strategy strategy = ZSTD_getCParams(level, 0, 0).strategy;
  if (strategy >= ZSTD_btultra2) {
    return 64 * mebibyte;
  }
  if (strategy >= ZSTD_btopt) {
    return 32 * mebibyte;
  }
  return 16 * mebibyte;
}

attached_data_writer::attached_data_writer(byte_sink& out, const compression_settings& settings)
    : out_(out), output_(ZSTD_CStreamOutSize()) {
  if (settings.workers < 0) {
    throw std::logic_error("a negative count of zstd workers");
  }
  context_ = ZSTD_createCCtx();
  if (context_ == nullptr) {
    throw packer_error("zstd cannot allocate its compression context");
  }
  check(ZSTD_CCtx_setParameter(context_, ZSTD_c_compressionLevel, settings.level), "set the level");
  check(ZSTD_CCtx_setParameter(context_, ZSTD_c_contentSizeFlag, 0), "leave out the content size");
  check(ZSTD_CCtx_setParameter(context_, ZSTD_c_checksumFlag, 0), "leave out the checksum");
  check(ZSTD_CCtx_setParameter(context_, ZSTD_c_dictIDFlag, 0), "leave out the dictionary id");
  // The frame states the largest window the launcher's decoder accepts, and
  // the launcher allocates it whatever the level; so every level may match
  // that far back, and long-distance matching finds what repeats at such
  // distances (the same library twice, say).
  check(ZSTD_CCtx_setParameter(context_, ZSTD_c_windowLog, attached_format::window_log), "set the window");
  check(ZSTD_CCtx_setParameter(context_, ZSTD_c_enableLongDistanceMatching, 1), "match at long distances");
  check(ZSTD_CCtx_setParameter(context_, ZSTD_c_nbWorkers, settings.workers), "start worker threads");
  if (settings.workers > 0) {
    const size_t job_size = settings.job_size != 0 ? settings.job_size : job_size_for_level(settings.level);
    check(ZSTD_CCtx_setParameter(context_, ZSTD_c_jobSize, static_cast<int>(job_size)), "set the job size");
  }
  out_.write(attached_format::header, attached_format::header_size);
  bytes_written_ = attached_format::header_size;
}

attached_data_writer::~attached_data_writer() {
  ZSTD_freeCCtx(context_);
}

void attached_data_writer::begin_entry(std::u16string_view name, std::uint64_t size) {
  if (content_left_ != 0 || finished_) {
    throw std::logic_error("an entry begun before the last one was complete");
  }
  const std::vector<unsigned char> fields = entry_fields(name, size);
  compress(fields.data(), fields.size(), false);
  content_left_ = size;
}

void attached_data_writer::add_content(const void* data, size_t size) {
  if (size > content_left_) {
    throw std::logic_error("more content than the entry's size");
  }
  content_left_ -= size;
  compress(data, size, false);
}

void attached_data_writer::finish() {
  if (content_left_ != 0 || finished_) {
    throw std::logic_error("attached data finished with an entry incomplete");
  }
  const unsigned char terminator[attached_format::name_unit_size] = {};
  compress(terminator, sizeof terminator, true);
  finished_ = true;

  std::vector<unsigned char> tail(attached_format::zero_fill_size, 0);
  put_u64(tail, bytes_written_ + attached_format::zero_fill_size);
  out_.write(tail.data(), tail.size());
  bytes_written_ += tail.size();
}

void attached_data_writer::compress(const void* data, size_t size, bool end) {
  digest_.update(data, size);
  ZSTD_inBuffer input = {data, size, 0};
  const ZSTD_EndDirective directive = end ? ZSTD_e_end : ZSTD_e_continue;
  for (;;) {
    ZSTD_outBuffer output = {output_.data(), output_.size(), 0};
    const size_t left = ZSTD_compressStream2(context_, &output, &input, directive);
    check(left, "compress the attached data");
    emit(output_.data(), output.pos);
    const bool done = end ? left == 0 : input.pos == input.size;
    if (done) {
      return;
    }
  }
}

// Every level is told the window of 2^27 bytes, and zstd then writes that
// window into the frame header; a smaller one it might write for a small
// input is raised to it, which is valid (the blocks refer no farther back)
// and gives every frame the one window descriptor the launcher expects.
// Everything else in the frame header must be as zstd was told.
void attached_data_writer::emit(unsigned char* data, size_t size) {
  for (size_t index = 0; index < size; ++index) {
    const std::uint64_t position = frame_bytes_ + index;
    if (position == frame_header_descriptor_offset && data[index] != attached_format::frame_header_descriptor) {
      throw std::logic_error("zstd wrote an unexpected frame header descriptor");
    }
    if (position == window_descriptor_offset) {
      if (data[index] > attached_format::window_descriptor) {
        throw std::logic_error("zstd chose a window above 2^27 bytes");
      }
      data[index] = attached_format::window_descriptor;
    }
    if (position > window_descriptor_offset) {
      break;
    }
  }
  frame_bytes_ += size;
  bytes_written_ += size;
  out_.write(data, size);
}
