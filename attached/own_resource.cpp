#include "attached/own_resource.h"

#include <cstdint>

namespace {

// Whether [bytes, bytes + size) lies inside one section of `module` as the
// loader mapped it: no further than the smaller of its virtual size and its
// size in the file, as the inspectors hold a resource to its section's data.
bool lies_in_a_section(HMODULE module, const void* bytes, DWORD size) {
  const auto* base = reinterpret_cast<const unsigned char*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(bytes) - reinterpret_cast<std::uintptr_t>(base);
  for (WORD index = 0; index < nt->FileHeader.NumberOfSections; ++index, ++section) {
    const std::uint64_t mapped = section->Misc.VirtualSize != 0 ? section->Misc.VirtualSize : section->SizeOfRawData;
    const std::uint64_t length = mapped < section->SizeOfRawData ? mapped : section->SizeOfRawData;
    const std::uint64_t start = section->VirtualAddress;
    if (at >= start && at - start <= length && size <= length - (at - start)) {
      return true;
    }
  }
  return false;
}

}  // namespace

own_resource_state own_resource(unsigned type, unsigned id, const void*& bytes, DWORD& size) {
  const HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(type));
  const HGLOBAL loaded = found != nullptr ? LoadResource(nullptr, found) : nullptr;
  bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
  size = bytes != nullptr ? SizeofResource(nullptr, found) : 0;
  if (bytes == nullptr) {
    return own_resource_state::missing;
  }
  if (!lies_in_a_section(GetModuleHandleW(nullptr), bytes, size)) {
    bytes = nullptr;
    size = 0;
    return own_resource_state::outside_image;
  }
  return own_resource_state::found;
}
