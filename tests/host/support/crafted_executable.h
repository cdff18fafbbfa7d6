#pragma once
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

// Attached data around any entry stream, through the tests' own encoder
// (tests/support/encoding.h): the header, the stream as one zstd frame, the
// zero fill and the count. The stream need not be well formed. The frame
// states the packer's window (a byte at offset 8 of the attached data) and
// not its size.
std::vector<unsigned char> attached_data_of(const std::string& entry_stream);

// The same with the stream cut into pieces, each in a zstd frame of its own,
// and `between` (such as a skippable frame) after the first.
std::vector<unsigned char> attached_data_of_frames(const std::vector<std::string>& pieces,
                                                   const std::vector<unsigned char>& between = {});

// A skippable zstd frame holding `content`, which a decoder passes over.
std::vector<unsigned char> skippable_frame(const std::string& content);

// An entry of a hand-made entry stream: the name's UTF-16 units, the size
// field and the content, none of them checked.
std::string stream_entry(const std::u16string& name, const std::string& content);
std::string stream_end();

// The headers of a Windows program, as the packer checks a main program:
// "MZ", the PE signature, the machine and the COFF characteristics
// (0x0022: an executable image), padded with "x" to `size` bytes. It is
// never run.
std::string program_headers(size_t size = 512, std::uint16_t machine = 0x8664, std::uint16_t characteristics = 0x0022);

// The launcher the Windows tests start, with no resources, as bytes.
std::vector<unsigned char> test_launcher_image();

// A linked launcher with `attached_data` as its resource RT_RCDATA 27 and
// no other resource, written to `path` by the tests' own PE writer
// (tests/support/pe_image.h), not the packer's.
void write_executable_with(const std::filesystem::path& path, std::span<const unsigned char> attached_data);
