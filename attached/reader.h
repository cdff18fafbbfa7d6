#pragma once
#include <cstddef>

// The attached data as a stream of decoded bytes, read once from front to
// back. Decoding happens only when the output window is used up and more
// bytes are wanted. Each failure ends the launcher with its message.

// Finds resource RT_RCDATA 27 of the launcher's own module, checks its
// header, allocates the output window and creates the decoder.
void open_attached_data();

// The same for attached data that is already in memory: `data` must stay
// valid until the reader is closed.
void open_attached_data_at(const void* data, size_t size);

// Copies exactly the next `count` decoded bytes into `buffer`.
void read_attached_data(void* buffer, size_t count);

// Releases the decoder and the output window.
void close_attached_data();
