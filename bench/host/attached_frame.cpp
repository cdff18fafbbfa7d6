// attached_frame PACKED.exe FRAME: writes the zstd frame of a packed
// executable's attached data to FRAME, so that other decoders can be timed
// on exactly the bytes the launcher decodes.
#include <cstdio>
#include <fstream>
#include <vector>

#include "attached/format.h"
#include "packer/io/byte_source.h"
#include "packer/inspect/packed_executable.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: attached_frame PACKED.exe FRAME\n", stderr);
    return 2;
  }
  try {
    const packed_executable executable(argv[1]);
    const file_source file(argv[1]);
    const pe::resource_location where = executable.attached_data();
    using namespace attached_format;
    const std::uint64_t frame_bytes = frame_size(where.size);
    std::ofstream out(argv[2], std::ios::binary);
    std::vector<unsigned char> buffer(1 << 20);
    for (std::uint64_t done = 0; done < frame_bytes;) {
      const size_t count = static_cast<size_t>(std::min<std::uint64_t>(buffer.size(), frame_bytes - done));
      file.read(where.offset + header_size + done, buffer.data(), count, "attached data");
      out.write(reinterpret_cast<const char*>(buffer.data()), static_cast<std::streamsize>(count));
      done += count;
    }
    if (!out.flush()) {
      std::fprintf(stderr, "attached_frame: cannot write %s\n", argv[2]);
      return 1;
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "attached_frame: %s\n", error.what());
    return 1;
  }
  return 0;
}
