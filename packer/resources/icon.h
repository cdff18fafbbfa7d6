#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The executable's icon: its images in RT_ICON 1, 2, ... and the group
// directory that names them in RT_GROUP_ICON 1.
struct icon_resources {
  std::vector<std::vector<unsigned char>> images;
  std::vector<unsigned char> group;
};

// From a PNG of 256 x 256 pixels, 8-bit RGB or RGBA (an RGB one stored as
// RGBA, the one form every Windows loader shows), or from an .ico file,
// every image of which is kept (PNG or bitmap, as the file holds it). Says
// plainly what is wrong with any other file; `source` names it.
icon_resources make_icon_resources(std::vector<unsigned char> file, const std::string& source);

// One image as an icon group names it, for `info`.
struct icon_image {
  unsigned width;  // 256 where the group says 0
  unsigned height;
  unsigned bits_per_pixel;
};

// The images an RT_GROUP_ICON names; a malformed group throws a packer_error.
std::vector<icon_image> read_icon_group(const std::vector<unsigned char>& group);
