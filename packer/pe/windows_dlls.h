#pragma once
#include <span>
#include <string_view>

// The list of the DLLs Windows provides (pe/windows_dlls.txt, compiled into
// the packer), as its text.
std::span<const unsigned char> windows_dll_list();

namespace pe {

// Whether Windows provides the DLL `name` (any letter case): one of the
// list, or an API set ("api-ms-win-*", "ext-ms-*").
bool is_windows_dll(std::string_view name);

}  // namespace pe
