#pragma once
#include <windows.h>

// A resource of the launcher's own image (language neutral, by numbers).
enum class own_resource_state {
  found,
  missing,        // none, or the system refuses a step (find, load, lock)
  outside_image,  // its entry declares data that runs past the section it starts in
};

// Finds the resource and, only when its data lies wholly inside one section
// of the image as it is mapped, gives its bytes and `size`: the size is the
// one field of the resource's entry that nothing else checks, and the
// decoder is handed exactly that many bytes.
own_resource_state own_resource(unsigned type, unsigned id, const void*& bytes, DWORD& size);
