#include "tests/host/support/crafted_executable.h"

#include <algorithm>

#include <zstd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "attached/format.h"
#include "packer/archive/attached_data_writer.h"
#include "packer/io/byte_sink.h"
#include "packer/io/output_file.h"
#include "packer/pe/executable_writer.h"
#include "tests/host/support/packer_run.h"

namespace {

std::vector<unsigned char> frame_of(const std::string& content) {
  std::vector<unsigned char> frame(ZSTD_compressBound(content.size()));
  ZSTD_CCtx* context = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, 0);
  const size_t frame_size = ZSTD_compress2(context, frame.data(), frame.size(), content.data(), content.size());
  ZSTD_freeCCtx(context);
  if (ZSTD_isError(frame_size)) {
    throw std::runtime_error("zstd cannot compress the test stream");
  }
  frame.resize(frame_size);
  return frame;
}

}  // namespace

std::vector<unsigned char> attached_data_of(const std::string& entry_stream) {
  return attached_data_of_frames({entry_stream});
}

std::vector<unsigned char> attached_data_of_frames(const std::vector<std::string>& pieces,
                                                   const std::vector<unsigned char>& between) {
  std::vector<unsigned char> data(attached_format::header, attached_format::header + attached_format::header_size);
  for (size_t index = 0; index < pieces.size(); ++index) {
    const std::vector<unsigned char> frame = frame_of(pieces[index]);
    data.insert(data.end(), frame.begin(), frame.end());
    if (index == 0) {
      data.insert(data.end(), between.begin(), between.end());
    }
  }
  data.insert(data.end(), attached_format::zero_fill_size, 0);
  put_u64(data, data.size());
  return data;
}

std::vector<unsigned char> skippable_frame(const std::string& content) {
  constexpr std::uint32_t skippable_magic = 0x184D2A50;
  std::vector<unsigned char> frame;
  put_u32(frame, skippable_magic);
  put_u32(frame, static_cast<std::uint32_t>(content.size()));
  frame.insert(frame.end(), content.begin(), content.end());
  return frame;
}

std::string stream_entry(const std::u16string& name, const std::string& content) {
  const std::vector<unsigned char> fields = entry_fields(name, content.size());
  return std::string(fields.begin(), fields.end()) + content;
}

std::string stream_end() {
  return std::string(2, '\0');
}

std::string program_headers(size_t size, std::uint16_t machine, std::uint16_t characteristics) {
  constexpr size_t signature = 0x80;
  std::string bytes(std::max<size_t>(size, signature + 24), 'x');
  const auto put16 = [&](size_t at, std::uint16_t value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>(value >> 8);
  };
  put16(0, 0x5A4D);                          // "MZ"
  put16(0x3C, signature);                    // where the PE signature is
  put16(0x3E, 0);
  bytes.replace(signature, 4, std::string("PE\0\0", 4));
  put16(signature + 4, machine);             // COFF machine
  put16(signature + 4 + 18, characteristics);  // COFF characteristics
  return bytes;
}

std::vector<unsigned char> test_launcher_image() {
  std::ifstream in(windows_build_file("bin/test_launcher.exe"), std::ios::binary);
  return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_executable_with(const std::filesystem::path& path, std::span<const unsigned char> attached_data) {
  output_file out(path);
  executable_writer executable(out, test_launcher_image(), {}, largest_image_size);
  executable.attached_data().write(attached_data.data(), attached_data.size());
  executable.finish();
  out.commit();
}
