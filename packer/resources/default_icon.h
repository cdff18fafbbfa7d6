#pragma once
#include <span>

// The icon a packed program gets when none is given: art/default-icon.png,
// compiled into the packer.
std::span<const unsigned char> default_icon_png();
