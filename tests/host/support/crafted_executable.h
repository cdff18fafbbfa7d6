#pragma once
#include <filesystem>
#include <span>
#include <string>
#include <vector>

// Attached data around any entry stream: the header, the stream as one zstd
// frame, the zero fill and the count. The stream need not be well formed.
// The frame states its window (a byte at offset 8 of the attached data) and
// not its size.
std::vector<unsigned char> attached_data_of(const std::string& entry_stream);

// An entry of a hand-made entry stream: the name's UTF-16 units, the size
// field and the content, none of them checked.
std::string stream_entry(const std::u16string& name, const std::string& content);
std::string stream_end();

// The launcher the Windows tests start, with no resources, as bytes.
std::vector<unsigned char> test_launcher_image();

// A linked launcher with `attached_data` as its resource RT_RCDATA 27 and
// no other resource, written to `path`.
void write_executable_with(const std::filesystem::path& path, std::span<const unsigned char> attached_data);
