#pragma once
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

enum class report_level {
  quiet,    // nothing but errors
  normal,   // a progress line on standard error when it is a terminal, then a summary
  verbose,  // each file and a summary on standard error, wherever it goes
};

// What the packer tells while it packs. On a terminal, a line that is
// redrawn at most ten times a second and replaced at the end by one summary
// line; nothing on a pipe or file unless verbose.
class pack_progress {
 public:
  pack_progress(report_level level, std::uint64_t file_count, std::uint64_t total_bytes, std::FILE* out = stderr);
  // Clears a line left by a failed run, so that the error stands alone.
  ~pack_progress();
  pack_progress(const pack_progress&) = delete;
  pack_progress& operator=(const pack_progress&) = delete;
  void file_started(const std::string& name, std::uint64_t size);
  void bytes_read(std::uint64_t count, std::uint64_t compressed_so_far);
  void finished(const std::string& output, std::uint64_t output_size);

 private:
  void draw();
  void clear_line();

  report_level level_;
  bool on_terminal_;
  std::FILE* out_;
  std::uint64_t file_count_;
  std::uint64_t total_bytes_;
  std::uint64_t files_done_ = 0;
  std::uint64_t bytes_done_ = 0;
  std::uint64_t compressed_ = 0;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_draw_;
  bool drawn_ = false;
};
