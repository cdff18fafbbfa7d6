#include "base/built_in_constants.h"

// The built-in texts of the launcher that the tests start.
extern const built_in_texts_block built_in_texts =
    make_built_in_texts(L"Feldro Test Company", L"Feldro Test Product                                         ",
                        L"1.11.10.0");
