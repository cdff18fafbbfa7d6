#include "base/built_in_constants.h"

// Empty in the launcher as it is built: the packer writes each packed
// program's texts into this block of the image. In a file of its own, so
// that no reader of the texts can see the empty ones at compile time.
extern const built_in_texts_block built_in_texts = make_built_in_texts(L"", L"", L"");
