#include "attached/reader.h"

#include <windows.h>
#include <zstd.h>
// zstd names its copy of XXH64 ZSTD_XXH64_*, which its header maps the
// XXH64 names to.
#include <common/xxhash.h>

#include <cstdlib>
#include <cstring>

#include "attached/format.h"
#include "attached/own_resource.h"
#include "launcher/built_in_constants.h"
#include "launcher/report.h"
#include "threads/handoff_ring.h"

// Decoding runs ahead of the reading on a thread of its own, through a ring
// of output windows (threads/handoff_ring.h): the decoder fills a free window
// with one decoder call and hands it over, the reader takes the windows in
// order and gives each back once every byte in it was handed out. Each
// window records how the decoder left off after it, so the reader meets a
// decoding failure, or the input used up, exactly where reading one window
// at a time would have: only when it wants a byte beyond the last one
// decoded.
//
// The digest of the stream is taken over the bytes handed out alone, which
// end with the stream's terminator: the decoding thread hashes each window
// the reader gave back, in order, before it fills the window again, so the
// hashing overlaps the writing; at the end the reader hashes what is left
// (the windows given back since, and the part of its own it handed out).
namespace {

constexpr size_t output_window_size = 0x20000;
// Enough to keep the decoder busy while a chunk is written, small beside the
// decoder's own window.
constexpr unsigned window_count = 4;

constexpr char header_failure[] = "Error, couldn't find attached data header.";
constexpr char memory_failure[] = "Error, couldn't allocate memory.";
constexpr char decode_failure[] = "Error, couldn't decode attached data.";

enum class decoder_state { more, input_used_up, failed };

struct decoded_window {
  unsigned char* bytes;
  size_t fill;
  decoder_state after;
  bool given_back;  // every byte of it handed out, and not yet hashed
};

ZSTD_DCtx* attached_decoder;
ZSTD_inBuffer attached_input;
unsigned char* window_memory;
HANDLE decoder_thread;

// The hand-over: the decoder fills the next free window and publishes it;
// the reader takes them in order and releases each once every byte in it
// was handed out.
handoff_ring<decoded_window, window_count> windows;

// The digest: the stream's, as it is handed out, and the one it must have
// (none for a launcher no packer filled in).
XXH64_state_t* stream_digest;
bool digest_expected;
XXH64_hash_t expected_digest;

// The reader's own: the window it reads from, and how far.
decoded_window* current;
size_t read_cursor;

// One decoder call per window. A call that filled its whole window may hold
// more decoded bytes than fitted, so the next call is made even when no
// input is left.
void decode_into(decoded_window& window, bool& last_call_filled) {
  window.fill = 0;
  window.after = decoder_state::more;
  if (attached_input.pos >= attached_input.size && !last_call_filled) {
    window.after = decoder_state::input_used_up;
    return;
  }
  ZSTD_outBuffer output = {window.bytes, output_window_size, 0};
  if (ZSTD_isError(ZSTD_decompressStream(attached_decoder, &output, &attached_input))) {
    window.after = decoder_state::failed;
    return;
  }
  window.fill = output.pos;
  last_call_filled = output.pos == output_window_size;
}

DWORD WINAPI decode_ahead(void*) {
  bool last_call_filled = false;
  for (;;) {
    decoded_window* window = wait_for_free_slot(windows);
    if (window == nullptr) {
      return 0;  // the reader is closed
    }
    if (window->given_back && digest_expected) {
      XXH64_update(stream_digest, window->bytes, window->fill);
    }
    window->given_back = false;
    decode_into(*window, last_call_filled);
    publish(windows);
    if (window->after != decoder_state::more) {
      return 0;
    }
  }
}

// 16 lowercase hex digits, as the packer writes them; anything else, the
// empty text of a launcher no packer filled in included, expects nothing.
bool read_digest(const wchar_t* text, XXH64_hash_t& digest) {
  digest = 0;
  for (size_t index = 0; index < built_in_texts_layout::stream_digest_digits; ++index) {
    const wchar_t unit = text[index];
    const int value = unit >= L'0' && unit <= L'9' ? unit - L'0' : unit >= L'a' && unit <= L'f' ? unit - L'a' + 10 : -1;
    if (value < 0) {
      return false;
    }
    digest = digest << 4 | static_cast<XXH64_hash_t>(value);
  }
  return text[built_in_texts_layout::stream_digest_digits] == 0;
}

// Ends the decoding thread, once; the windows stay as they are.
void stop_decoding() {
  if (decoder_thread == nullptr) {
    return;
  }
  stop(windows);
  WaitForSingleObject(decoder_thread, INFINITE);
  CloseHandle(decoder_thread);
  decoder_thread = nullptr;
}

// Gives the current window back and waits for the next.
void take_next_window() {
  if (current != nullptr) {
    current->given_back = true;
    release(windows);
  }
  current = const_cast<decoded_window*>(&take(windows));
  read_cursor = 0;
}

}  // namespace

void open_attached_data() {
  const void* data = nullptr;
  DWORD size = 0;
  switch (own_resource(attached_format::resource_type, attached_format::resource_id, data, size)) {
    case own_resource_state::missing:
      fail_with_message(header_failure);
    case own_resource_state::outside_image:
      fail_to_decode_attached_data();
    case own_resource_state::found:
      break;
  }
  open_attached_data_at(data, size, built_in_texts.stream_digest);
}

void fail_to_decode_attached_data() {
  fail_with_message(decode_failure);
}

void open_attached_data_at(const void* data, size_t size, const wchar_t* digest) {
  if (size < attached_format::header_size ||
      std::memcmp(data, attached_format::header, attached_format::header_size) != 0) {
    fail_with_message(header_failure);
  }
  window_memory = static_cast<unsigned char*>(std::malloc(window_count * output_window_size));
  if (window_memory == nullptr) {
    fail_with_message(memory_failure);
  }
  reset_ring(windows);
  for (unsigned index = 0; index < window_count; ++index) {
    windows.slots[index] = {window_memory + index * output_window_size, 0, decoder_state::more, false};
  }
  digest_expected = read_digest(digest, expected_digest);
  stream_digest = XXH64_createState();
  if (stream_digest == nullptr) {
    fail_with_message(memory_failure);
  }
  XXH64_reset(stream_digest, 0);
  attached_decoder = ZSTD_createDCtx();
  if (attached_decoder == nullptr) {
    fail_with_message(memory_failure);
  }
  attached_input.src = static_cast<const unsigned char*>(data) + attached_format::header_size;
  attached_input.size = size - attached_format::header_size;
  attached_input.pos = 0;
  current = nullptr;
  read_cursor = 0;
  // A thread is refused only for want of memory.
  decoder_thread = CreateThread(nullptr, 0, decode_ahead, nullptr, 0, nullptr);
  if (decoder_thread == nullptr) {
    fail_with_message(memory_failure);
  }
}

void read_attached_data(void* buffer, size_t count) {
  unsigned char* destination = static_cast<unsigned char*>(buffer);
  while (count > 0) {
    if (current != nullptr && read_cursor < current->fill) {
      const size_t available = current->fill - read_cursor;
      const size_t taken_now = count < available ? count : available;
      std::memcpy(destination, current->bytes + read_cursor, taken_now);
      read_cursor += taken_now;
      destination += taken_now;
      count -= taken_now;
    } else if (current != nullptr && current->after != decoder_state::more) {
      fail_to_decode_attached_data();
    } else {
      take_next_window();
    }
  }
}

void check_attached_digest() {
  stop_decoding();
  if (!digest_expected) {
    return;
  }
  const unsigned newest = windows.taken;  // the current window is the newest taken
  for (unsigned index = newest >= window_count ? newest - window_count : 0; index + 1 < newest; ++index) {
    decoded_window& window = windows.slots[index % window_count];
    if (window.given_back) {
      XXH64_update(stream_digest, window.bytes, window.fill);
      window.given_back = false;
    }
  }
  if (current != nullptr) {
    XXH64_update(stream_digest, current->bytes, read_cursor);
  }
  if (XXH64_digest(stream_digest) != expected_digest) {
    fail_to_decode_attached_data();
  }
}

void close_attached_data() {
  stop_decoding();
  XXH64_freeState(stream_digest);
  stream_digest = nullptr;
  ZSTD_freeDCtx(attached_decoder);
  attached_decoder = nullptr;
  std::free(window_memory);
  window_memory = nullptr;
  current = nullptr;
}
