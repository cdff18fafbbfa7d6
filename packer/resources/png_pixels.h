#pragma once
#include <cstddef>
#include <string>
#include <vector>

// A PNG file decoded to 8-bit RGBA pixels, rows from the top.
struct rgba_pixels {
  unsigned width = 0;
  unsigned height = 0;
  std::vector<unsigned char> bytes;  // width * height * 4: R, G, B, A
};

// The size a PNG file's header gives, without decoding it; false for a
// file that is no PNG.
bool png_size(const std::vector<unsigned char>& file, unsigned& width, unsigned& height);

// Every pixel of a PNG file, whatever its colour type and depth; a file
// that cannot be decoded gives false and the decoder's reason.
bool decode_png(const std::vector<unsigned char>& file, rgba_pixels& pixels, std::string& reason);
