#pragma once
#include <windows.h>

// A resource of the launcher's own image (language neutral, by numbers):
// its bytes and `size`, or null when it has none or the system refuses a
// step (find, load, lock).
const void* own_resource(unsigned type, unsigned id, DWORD& size);
