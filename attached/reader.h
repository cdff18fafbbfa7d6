#pragma once
#include <windows.h>

#include <cstddef>

#include "threads/handoff_ring.h"

// The attached data as a stream of decoded bytes, read once from front to
// back on one thread. A second thread decodes a few windows ahead; a failure
// to decode shows only when a byte past the last decoded one is wanted. Each
// failure ends the launcher with its message.

// How the decoder left off after filling a window.
enum class decoder_state { more, input_used_up, failed };

struct decoded_window {
  unsigned char* bytes;
  size_t fill;
  decoder_state after;
};

// Enough to keep the decoder busy while a file is made, small beside the
// decoder's own window; each large enough that the decoding thread, once
// ahead, is woken rarely: on a loaded machine each wake-up waits for a
// core (docs/benchmarks.md, "Under load").
inline constexpr unsigned decoded_window_count = 4;
inline constexpr size_t decoded_window_size = 0x100000;

// One opening of the attached data: the decoder, its input, its thread and
// the windows it fills, and the stream's digest. Between open and close the
// decoding thread owns the decoder and the input while it fills a window;
// the windows pass between the two threads through `windows` alone;
// `current`, `read_cursor` and the digest's state are the reading
// thread's.
struct attached_reader {
  struct ZSTD_DCtx_s* decoder = nullptr;
  const unsigned char* input = nullptr;
  size_t input_size = 0;
  size_t input_position = 0;
  unsigned char* window_memory = nullptr;
  HANDLE decoder_thread = nullptr;
  handoff_ring<decoded_window, decoded_window_count> windows;
  // XXH64's state (zstd's copy of it) over the bytes handed out, and the
  // digest they must have; none for a launcher no packer filled in.
  void* stream_digest = nullptr;
  bool digest_expected = false;
  unsigned long long expected_digest = 0;
  // The window the reader reads from, and how far.
  decoded_window* current = nullptr;
  size_t read_cursor = 0;
};

// Finds resource RT_RCDATA 27 of the launcher's own module, checks its
// header, allocates the output windows, creates the decoder and starts
// decoding into `reader`, which must stay where it is until it is closed.
// A resource whose declared size runs past its section is damage, as a
// stream that cannot be decoded is.
void open_attached_data(attached_reader& reader);

// The same for attached data that is already in memory: `data` must stay
// valid until the reader is closed. `digest` is the stream's XXH64 as the
// block of built-in texts holds it (16 hex digits), or empty for none.
void open_attached_data_at(attached_reader& reader, const void* data, size_t size, const wchar_t* digest = L"");

// "Error, couldn't decode attached data.": the end of a run whose attached
// data (or another resource of the packer's) is damaged.
[[noreturn]] void fail_to_decode_attached_data();

// Copies exactly the next `count` decoded bytes into `buffer`.
void read_attached_data(attached_reader& reader, void* buffer, size_t count);

// At the end of the stream, once its terminator is read: when a digest is
// expected, the bytes read must have it, else the run ends as for a stream
// that cannot be decoded ("Error, couldn't decode attached data."). Stops
// the decoding thread.
void check_attached_digest(attached_reader& reader);

// Stops the decoding thread and releases the decoder and the windows.
void close_attached_data(attached_reader& reader);
