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

// Every pixel of a PNG file of at most `largest_side` pixels a side,
// whatever its colour type and depth. A file that cannot be decoded gives
// false and one reason: a chunk that runs past the file's end, image data
// that inflates to more than its header's size holds (checked before the
// decoder allocates for it), or what the decoder found. No input makes it
// allocate more than a few times the declared image and the file.
bool decode_png(const std::vector<unsigned char>& file, unsigned largest_side, rgba_pixels& pixels,
                std::string& reason);

// `pixels` as a PNG file of 8-bit RGBA, through Debian's stb_image_write:
// the same bytes for the same pixels on every host.
std::vector<unsigned char> rgba_png_of(const rgba_pixels& pixels);
