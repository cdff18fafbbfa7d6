#pragma once
#include <cstddef>

// The attached data as a stream of decoded bytes, read once from front to
// back on one thread. A second thread decodes a few windows ahead; a failure
// to decode shows only when a byte past the last decoded one is wanted. Each
// failure ends the launcher with its message.

// Finds resource RT_RCDATA 27 of the launcher's own module, checks its
// header, allocates the output windows, creates the decoder and starts
// decoding. A resource whose declared size runs past its section is damage,
// as a stream that cannot be decoded is.
void open_attached_data();

// "Error, couldn't decode attached data.": the end of a run whose attached
// data (or another resource of the packer's) is damaged.
[[noreturn]] void fail_to_decode_attached_data();

// The same for attached data that is already in memory: `data` must stay
// valid until the reader is closed. `digest` is the stream's XXH64 as the
// block of built-in texts holds it (16 hex digits), or empty for none.
void open_attached_data_at(const void* data, size_t size, const wchar_t* digest = L"");

// Copies exactly the next `count` decoded bytes into `buffer`.
void read_attached_data(void* buffer, size_t count);

// At the end of the stream, once its terminator is read: when a digest is
// expected, the bytes read must have it, else the run ends as for a stream
// that cannot be decoded ("Error, couldn't decode attached data."). Stops
// the decoding thread.
void check_attached_digest();

// Stops the decoding thread and releases the decoder and the windows.
void close_attached_data();
