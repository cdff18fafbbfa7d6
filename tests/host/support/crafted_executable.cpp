/*
 * Makes test inputs for the packer: entry streams, the attached data around them, bare program
 * headers and an executable carrying such data. Strings from stream_entry and stream_end are
 * joined into a stream, attached_data_of or attached_data_of_frames compresses and wraps it, and
 * write_executable_with stores the outcome as a resource.
 */
#include "tests/host/support/crafted_executable.h"

#include <algorithm>

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "attached/format.h"
#include "tests/host/support/packer_run.h"
#include "tests/support/encoding.h"
#include "tests/support/pe_image.h"

std::vector<unsigned char> attached_data_of(const std::string& entry_stream) {
  return attached_data_of_frames({entry_stream});
}

std::vector<unsigned char> attached_data_of_frames(const std::vector<std::string>& pieces,
                                                   const std::vector<unsigned char>& between) {
  encoding::bytes frames;
  for (size_t index = 0; index < pieces.size(); ++index) {
    const encoding::bytes frame = encoding::zstd_frame(encoding::bytes(pieces[index].begin(), pieces[index].end()));
    frames.insert(frames.end(), frame.begin(), frame.end());
    // With a single piece, `between` therefore ends up behind the only frame; with no pieces it is
    // dropped.
    if (index == 0) {
      frames.insert(frames.end(), between.begin(), between.end());
    }
  }
  return encoding::attached_resource(frames);
}

std::vector<unsigned char> skippable_frame(const std::string& content) {
  return encoding::skippable_frame(encoding::bytes(content.begin(), content.end()));
}

std::string stream_entry(const std::u16string& name, const std::string& content) {
  const encoding::bytes fields = encoding::entry_bytes({name, content});
  return std::string(fields.begin(), fields.end());
}

std::string stream_end() {
  // The count is needed: a plain "\0\0" literal would convert to an empty string.
  return std::string(2, '\0');
}

std::string program_headers(size_t size, std::uint16_t machine, std::uint16_t characteristics) {
  constexpr size_t signature = 0x80;
  // A smaller `size` is raised to 0x80 + 24 = 152 bytes, which just holds the 4-byte signature and
  // the 20-byte COFF header.
  std::string bytes(std::max<size_t>(size, signature + 24), 'x');
  // Low byte first, as PE fields are stored: 0x8664 becomes 64 86.
  const auto put16 = [&](size_t at, std::uint16_t value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>(value >> 8);
  };
  put16(0, 0x5A4D);                          // "MZ"
  put16(0x3C, signature);                    // where the PE signature is
  // The offset field is 32 bits wide, so its upper half must be cleared of the "x" filler.
  put16(0x3E, 0);
  // The explicit length keeps the two zero bytes; without it the string would end after "PE" and
  // the replacement would shorten the headers.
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
  const std::vector<unsigned char> launcher = test_launcher_image();
  const std::string image = pe_image::with_resources(
      std::string(launcher.begin(), launcher.end()),
      {{attached_format::resource_type, attached_format::resource_id, 0,
        std::string(attached_data.begin(), attached_data.end())}});
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(image.data(), static_cast<std::streamsize>(image.size()));
  // A failed open leaves the stream failed as well, so this test catches that too.
  if (!out) {
    throw std::runtime_error("cannot write " + path.string());
  }
}
