/*
 * Reports a pack's progress to one stream, either as a single line redrawn in place on a terminal
 * or, when verbose, as one line per file. The calls for started files and read bytes update shared
 * counters and then try a redraw. The progress line is erased before the summary, and at the
 * latest on destruction.
 */
#include "packer/cli/pack_progress.h"

#include "packer/io/console_text.h"

namespace {

constexpr auto redraw_interval = std::chrono::milliseconds(100);

double mebibytes(std::uint64_t bytes) {
  return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

}  // namespace

pack_progress::pack_progress(report_level level, std::uint64_t file_count, std::uint64_t total_bytes,
                             std::FILE* out)
    : level_(level),
      on_terminal_(is_terminal(out)),
      out_(out),
      file_count_(file_count),
      total_bytes_(total_bytes),
      start_(std::chrono::steady_clock::now()),
      last_draw_(start_) {}

pack_progress::~pack_progress() {
  clear_line();
}

// Clearing drawn_ makes a second call do nothing, so finished() and the destructor can both call
// this.
void pack_progress::clear_line() {
  if (drawn_) {
    write_text(out_, "\r\033[K");
    std::fflush(out_);
    drawn_ = false;
  }
}

// Counts the file as it starts, so the number shown includes the one still being read.
void pack_progress::file_started(const std::string& name, std::uint64_t size) {
  ++files_done_;
  if (level_ == report_level::verbose) {
    print_text(out_, "packing %s (%llu bytes)\n", name.c_str(), static_cast<unsigned long long>(size));
  }
  draw();
}

// count is added to the total, while compressed_so_far is itself a running total and replaces the
// old value.
void pack_progress::bytes_read(std::uint64_t count, std::uint64_t compressed_so_far) {
  bytes_done_ += count;
  compressed_ = compressed_so_far;
  draw();
}

void pack_progress::finished(const std::string& output, std::uint64_t output_size) {
  clear_line();
  // On a terminal the progress line gives way to one summary; on a pipe or
  // a file a normal pack says nothing.
  if (level_ == report_level::verbose || (level_ == report_level::normal && on_terminal_)) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    print_text(out_, "packed %llu %s, %llu bytes, into %s: %llu bytes in %.1f s\n",
                 static_cast<unsigned long long>(files_done_), files_done_ == 1 ? "file" : "files",
                 static_cast<unsigned long long>(bytes_done_),
                 output.c_str(), static_cast<unsigned long long>(output_size), seconds);
  }
  std::fflush(out_);
}

void pack_progress::draw() {
  if (level_ != report_level::normal || !on_terminal_) {
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  // After a draw at 0 ms, a call at 60 ms is skipped and one at 100 ms draws. With no line
  // showing, the draw is immediate.
  if (drawn_ && now - last_draw_ < redraw_interval) {
    return;
  }
  last_draw_ = now;
  drawn_ = true;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  const double rate = seconds > 0 ? mebibytes(bytes_done_) / seconds : 0.0;
  print_text(out_, "\r\033[Kpacking: %llu/%llu files, %.1f/%.1f MiB read, %.1f MiB compressed, %.1f MiB/s",
               static_cast<unsigned long long>(files_done_), static_cast<unsigned long long>(file_count_),
               mebibytes(bytes_done_), mebibytes(total_bytes_), mebibytes(compressed_), rate);
  // The text has no newline, so a buffered stream could hold it back without this flush.
  std::fflush(out_);
}
