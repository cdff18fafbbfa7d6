#include "attached/reader.h"

#include <windows.h>
#include <zstd.h>

#include <cstdlib>
#include <cstring>

#include "attached/format.h"
#include "launcher/report.h"

namespace {

constexpr size_t output_window_size = 0x20000;

constexpr char header_failure[] = "Error, couldn't find attached data header.";
constexpr char memory_failure[] = "Error, couldn't allocate memory.";
constexpr char decode_failure[] = "Error, couldn't decode attached data.";

ZSTD_DCtx* attached_decoder;
ZSTD_inBuffer attached_input;
unsigned char* output_window;
// 0 <= read_cursor <= window_fill <= output_window_size. The window is
// refilled from its start, and only once every byte in it was handed out.
size_t window_fill;
size_t read_cursor;

}  // namespace

void open_attached_data() {
  const HRSRC resource = FindResourceA(nullptr, MAKEINTRESOURCEA(attached_format::resource_id),
                                       MAKEINTRESOURCEA(attached_format::resource_type));
  const HGLOBAL loaded = resource != nullptr ? LoadResource(nullptr, resource) : nullptr;
  const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (data == nullptr) {
    fail_with_message(header_failure);
  }
  open_attached_data_at(data, SizeofResource(nullptr, resource));
}

void open_attached_data_at(const void* data, size_t size) {
  if (size < attached_format::header_size ||
      std::memcmp(data, attached_format::header, attached_format::header_size) != 0) {
    fail_with_message(header_failure);
  }
  output_window = static_cast<unsigned char*>(std::malloc(output_window_size));
  if (output_window == nullptr) {
    fail_with_message(memory_failure);
  }
  attached_decoder = ZSTD_createDCtx();
  if (attached_decoder == nullptr) {
    fail_with_message(memory_failure);
  }
  attached_input.src = static_cast<const unsigned char*>(data) + attached_format::header_size;
  attached_input.size = size - attached_format::header_size;
  attached_input.pos = 0;
  window_fill = 0;
  read_cursor = 0;
}

void read_attached_data(void* buffer, size_t count) {
  unsigned char* destination = static_cast<unsigned char*>(buffer);
  // A decoder call that filled the whole window may hold more decoded bytes
  // than fitted, so the next call is made even when no input is left.
  bool window_filled = false;
  while (count > 0) {
    if (read_cursor < window_fill) {
      const size_t available = window_fill - read_cursor;
      const size_t taken = count < available ? count : available;
      std::memcpy(destination, output_window + read_cursor, taken);
      read_cursor += taken;
      destination += taken;
      count -= taken;
    } else if (attached_input.pos < attached_input.size || window_filled) {
      ZSTD_outBuffer output = {output_window, output_window_size, 0};
      if (ZSTD_isError(ZSTD_decompressStream(attached_decoder, &output, &attached_input))) {
        fail_with_message(decode_failure);
      }
      window_fill = output.pos;
      read_cursor = 0;
      window_filled = output.pos == output_window_size;
    } else {
      fail_with_message(decode_failure);
    }
  }
}

void close_attached_data() {
  ZSTD_freeDCtx(attached_decoder);
  attached_decoder = nullptr;
  std::free(output_window);
  output_window = nullptr;
}
