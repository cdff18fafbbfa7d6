#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "packer/io/byte_source.h"

namespace pe {

// What a Windows image (PE32 or PE32+, any machine) loads: the DLLs its
// import table and its delay-load table name, each once, in the order they
// stand.
struct image_imports {
  bool is_dll = false;
  std::vector<std::string> loaded;   // at the start
  std::vector<std::string> delayed;  // at the first call into them
};

// The imports of `file`; nothing when it is no Windows image. Tables cut
// short or pointing outside the file give what could be read before.
std::optional<image_imports> read_imports(const byte_source& file);

}  // namespace pe
