#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The executable's icon: one 256 x 256 image stored as PNG, 8-bit RGB or
// RGBA, in RT_ICON 1, and the group directory that names it in
// RT_GROUP_ICON 1.
struct icon_resources {
  std::vector<unsigned char> image;
  std::vector<unsigned char> group;
};

// Checks that `png` is such an image and says plainly what is wrong if not;
// `source` names it in the message.
icon_resources make_icon_resources(std::vector<unsigned char> png, const std::string& source);
