// make_seeds DIR: writes the fuzz target's seed inputs into DIR, made with
// the packer's own writers so that they follow every change to the format:
// a small executable with a version block, a manifest and attached data,
// and entry streams of the shapes the parser must handle.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "attached/format.h"
#include "packer/archive/attached_data_writer.h"
#include "packer/io/byte_sink.h"
#include "packer/io/output_file.h"
#include "packer/pe/executable_writer.h"
#include "packer/resources/manifest.h"
#include "packer/resources/resource_ids.h"
#include "packer/resources/version_block.h"

namespace {

// The smallest executable the writer takes: PE32+ headers and one empty
// code section, no resources.
std::vector<unsigned char> minimal_executable() {
  std::vector<unsigned char> file(0x400, 0);
  set_u16(file, 0, 0x5A4D);   // "MZ"
  set_u32(file, 0x3C, 0x40);  // the PE header's offset
  set_u32(file, 0x40, 0x00004550);
  const size_t coff = 0x44;
  set_u16(file, coff, 0x8664);
  set_u16(file, coff + 2, 1);        // one section
  set_u16(file, coff + 16, 240);     // optional header size
  set_u16(file, coff + 18, 0x0022);  // executable, large-address aware
  const size_t optional = coff + 20;
  set_u16(file, optional, 0x20B);
  set_u32(file, optional + 16, 0x1000);  // entry point
  set_u32(file, optional + 32, 0x1000);  // section alignment
  set_u32(file, optional + 36, 0x200);   // file alignment
  set_u16(file, optional + 40, 6);       // operating system version
  set_u16(file, optional + 48, 6);       // subsystem version
  set_u32(file, optional + 56, 0x2000);  // size of image
  set_u32(file, optional + 60, 0x200);   // size of headers
  set_u16(file, optional + 68, 2);       // GUI subsystem
  set_u32(file, optional + 108, 16);     // data directories
  const size_t section = optional + 240;
  std::copy_n(".text", 5, file.begin() + static_cast<std::ptrdiff_t>(section));
  set_u32(file, section + 8, 0x200);
  set_u32(file, section + 12, 0x1000);
  set_u32(file, section + 16, 0x200);
  set_u32(file, section + 20, 0x200);
  set_u32(file, section + 36, 0x60000020);
  file[0x200] = 0xC3;  // ret
  return file;
}

std::string entry(const std::u16string& name, const std::string& content) {
  const std::vector<unsigned char> fields = entry_fields(name, content.size());
  return std::string(fields.begin(), fields.end()) + content;
}

void write_seed(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_seeds DIR\n", stderr);
    return 2;
  }
  const std::string directory = argv[1];
  const std::string end(2, '\0');
  // Odd first bytes: entry streams.
  write_seed(directory + "/stream-worked-example", "\1" + entry(u"a.txt", "abc") + end);
  write_seed(directory + "/stream-empty", "\1" + end);
  write_seed(directory + "/stream-nested",
             "\1" + entry(u"run.exe", "MZ") + entry(u"lib\\pkg\\m.dll", std::string(40, 'm')) + entry(u"empty", "") +
                 entry(u"lib\\pkg\\m.dll", "second") + end);

  // An even first byte: a whole executable.
  {
    output_file out(directory + "/executable.body");
    const std::string manifest = application_manifest("requireAdministrator");
    executable_writer executable(
        out, minimal_executable(),
        {{resource_ids::version_type, resource_ids::only_id,
          make_version_block({{1, 2, 3, 4}, u"Example Ltd", u"Tool", u"Tool Setup", u"tool.exe"})},
         {resource_ids::manifest_type, resource_ids::only_id,
          std::vector<unsigned char>(manifest.begin(), manifest.end())}},
        largest_image_size);
    attached_data_writer attached(executable.attached_data(), {3, 1});
    attached.begin_entry(u"a.txt", 3);
    attached.add_content("abc", 3);
    attached.finish();
    executable.finish();
    out.commit();
  }
  std::ifstream body(directory + "/executable.body", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(body)), std::istreambuf_iterator<char>());
  // With a window of 2^20 bytes instead of the packer's 2^27, which the
  // decoder would allocate whole on every run (see the target).
  std::string small_window = bytes;
  const size_t frame = small_window.find(
      std::string(std::begin(attached_format::start_bytes), std::end(attached_format::start_bytes)));
  if (frame == std::string::npos) {
    std::fputs("make_seeds: the executable holds no attached data\n", stderr);
    return 1;
  }
  small_window[frame + attached_format::window_descriptor_offset] = 0x50;
  write_seed(directory + "/executable", std::string(1, '\0') + small_window);
  std::remove((directory + "/executable.body").c_str());
  return 0;
}
