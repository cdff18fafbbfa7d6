#include "base/system32.h"

#include <windows.h>

void* system32_procedure(const wchar_t* library, const char* procedure) {
  const HMODULE module = LoadLibraryExW(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  return module != nullptr ? reinterpret_cast<void*>(GetProcAddress(module, procedure)) : nullptr;
}

// A DLL planted beside a downloaded program would otherwise be loaded into
// it, elevated, by whatever a system DLL imports.
void restrict_dll_search() {
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}
