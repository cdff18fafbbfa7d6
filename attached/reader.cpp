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
#include "base/built_in_constants.h"
#include "base/report.h"
#include "text/hex_digits.h"
#include "threads/file_closer.h"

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
// end with the stream's terminator: the reader hashes each window as it
// gives it back, and at the end the part of its last window it handed out.
// The decoding thread is the one an unpacking waits for once the closing
// threads write, so the hashing stays off it.
namespace {

constexpr char header_failure[] = "Error, couldn't find attached data header.";
constexpr char memory_failure[] = "Error, couldn't allocate memory.";
constexpr char decode_failure[] = "Error, couldn't decode attached data.";

XXH64_state_t* digest_state(attached_reader& reader) {
  return static_cast<XXH64_state_t*>(reader.stream_digest);
}

// One decoder call per window. A call that filled its whole window may hold
// more decoded bytes than fitted, so the next call is made even when no
// input is left.
void decode_into(attached_reader& reader, decoded_window& window, bool& last_call_filled) {
  window.fill = 0;
  window.after = decoder_state::more;
  if (reader.input_position >= reader.input_size && !last_call_filled) {
    window.after = decoder_state::input_used_up;
    return;
  }
  ZSTD_inBuffer input = {reader.input, reader.input_size, reader.input_position};
  ZSTD_outBuffer output = {window.bytes, decoded_window_size, 0};
  const size_t result = ZSTD_decompressStream(reader.decoder, &output, &input);
  reader.input_position = input.pos;
  if (ZSTD_isError(result)) {
    window.after = decoder_state::failed;
    return;
  }
  window.fill = output.pos;
  last_call_filled = output.pos == decoded_window_size;
}

DWORD WINAPI decode_ahead(void* context) {
  attached_reader& reader = *static_cast<attached_reader*>(context);
  bool last_call_filled = false;
  for (;;) {
    decoded_window* window = wait_for_free_slot(reader.windows);
    if (window == nullptr) {
      return 0;  // the reader is closed
    }
    decode_into(reader, *window, last_call_filled);
    publish(reader.windows);
    if (window->after != decoder_state::more) {
      return 0;
    }
  }
}

// 16 lowercase hex digits, as the packer writes them; anything else, the
// empty text of a launcher no packer filled in included, expects nothing.
bool read_digest(const wchar_t* text, unsigned long long& digest) {
  digest = 0;
  for (size_t index = 0; index < built_in_texts_layout::stream_digest_digits; ++index) {
    const wchar_t unit = text[index];
    const int value = lowercase_hex_value(unit);
    if (value < 0) {
      return false;
    }
    digest = digest << 4 | static_cast<unsigned long long>(value);
  }
  return text[built_in_texts_layout::stream_digest_digits] == 0;
}

// Ends the decoding thread, once; the windows stay as they are.
void stop_decoding(attached_reader& reader) {
  if (reader.decoder_thread == nullptr) {
    return;
  }
  stop(reader.windows);
  WaitForSingleObject(reader.decoder_thread, INFINITE);
  CloseHandle(reader.decoder_thread);
  reader.decoder_thread = nullptr;
}

// Gives the current window back and waits for the next.
void take_next_window(attached_reader& reader) {
  if (reader.current != nullptr) {
    if (reader.digest_expected) {
      XXH64_update(digest_state(reader), reader.current->bytes, reader.current->fill);
    }
    release(reader.windows);
  }
  reader.current = const_cast<decoded_window*>(&take(reader.windows));
  reader.read_cursor = 0;
}

}  // namespace

void open_attached_data(attached_reader& reader) {
  const void* data = nullptr;
  DWORD size = 0;
  switch (own_resource(attached_format::resource_type, attached_format::resource_id, data, size)) {
    case own_resource_state::missing:
      fail_with_message(header_failure, remedy::get_again);
    case own_resource_state::outside_image:
      fail_to_decode_attached_data();
    case own_resource_state::found:
      break;
  }
  open_attached_data_at(reader, data, size, built_in_texts.stream_digest);
}

// What was handed to the closing threads is written first: the run leaves
// what was unpacked so far.
void fail_to_decode_attached_data() {
  wait_for_closed_files();
  fail_with_message(decode_failure, remedy::get_again);
}

void open_attached_data_at(attached_reader& reader, const void* data, size_t size, const wchar_t* digest) {
  if (size < attached_format::header_size ||
      std::memcmp(data, attached_format::header, attached_format::header_size) != 0) {
    fail_with_message(header_failure, remedy::get_again);
  }
  reader.window_memory = static_cast<unsigned char*>(std::malloc(decoded_window_count * decoded_window_size));
  if (reader.window_memory == nullptr) {
    fail_with_message(memory_failure, remedy::free_memory);
  }
  reset_ring(reader.windows);
  for (unsigned index = 0; index < decoded_window_count; ++index) {
    reader.windows.slots[index] = {reader.window_memory + index * decoded_window_size, 0, decoder_state::more};
  }
  reader.digest_expected = read_digest(digest, reader.expected_digest);
  reader.stream_digest = XXH64_createState();
  if (reader.stream_digest == nullptr) {
    fail_with_message(memory_failure, remedy::free_memory);
  }
  XXH64_reset(digest_state(reader), 0);
  reader.decoder = ZSTD_createDCtx();
  if (reader.decoder == nullptr) {
    fail_with_message(memory_failure, remedy::free_memory);
  }
  reader.input = static_cast<const unsigned char*>(data) + attached_format::header_size;
  reader.input_size = size - attached_format::header_size;
  reader.input_position = 0;
  reader.current = nullptr;
  reader.read_cursor = 0;
  // A thread is refused only for want of memory.
  reader.decoder_thread = CreateThread(nullptr, 0, decode_ahead, &reader, 0, nullptr);
  if (reader.decoder_thread == nullptr) {
    fail_with_message(memory_failure, remedy::free_memory);
  }
}

void read_attached_data(attached_reader& reader, void* buffer, size_t count) {
  unsigned char* destination = static_cast<unsigned char*>(buffer);
  while (count > 0) {
    decoded_window* current = reader.current;
    if (current != nullptr && reader.read_cursor < current->fill) {
      const size_t available = current->fill - reader.read_cursor;
      const size_t taken_now = count < available ? count : available;
      std::memcpy(destination, current->bytes + reader.read_cursor, taken_now);
      reader.read_cursor += taken_now;
      destination += taken_now;
      count -= taken_now;
    } else if (current != nullptr && current->after != decoder_state::more) {
      fail_to_decode_attached_data();
    } else {
      take_next_window(reader);
    }
  }
}

void check_attached_digest(attached_reader& reader) {
  stop_decoding(reader);
  if (!reader.digest_expected) {
    return;
  }
  if (reader.current != nullptr) {
    XXH64_update(digest_state(reader), reader.current->bytes, reader.read_cursor);
  }
  if (XXH64_digest(digest_state(reader)) != reader.expected_digest) {
    fail_to_decode_attached_data();
  }
}

void close_attached_data(attached_reader& reader) {
  stop_decoding(reader);
  XXH64_freeState(digest_state(reader));
  reader.stream_digest = nullptr;
  ZSTD_freeDCtx(reader.decoder);
  reader.decoder = nullptr;
  std::free(reader.window_memory);
  reader.window_memory = nullptr;
  reader.current = nullptr;
}
