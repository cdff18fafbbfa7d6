#pragma once
#include <windows.h>

#include <cstddef>

#include "splash/window_calls.h"

// The splash's window: a layered window of the image's size, centred on the
// screen, that takes neither the focus nor clicks and has no taskbar button.
struct splash_window {
  HWND window;
  HDC screen;
  HDC memory;
  HBITMAP bitmap;
  HGDIOBJ replaced;       // what the bitmap replaced in the memory context
  unsigned char* pixels;  // the bitmap's, premultiplied B, G, R, A from the top
  unsigned width;
  unsigned height;
  unsigned bar_filled;  // pixels of the bar drawn filled
};

// Opens and shows the window with the image of `resource` (the splash
// resource, `size` bytes) and an empty bar; false, with nothing left open,
// when the resource is not a splash or the system refuses any step.
bool open_splash_window(const window_calls& calls, const unsigned char* resource, size_t size,
                        splash_window& shown);

// Draws the bar `fraction` (0 to 1) filled, when that changes a pixel.
void draw_splash_bar(const window_calls& calls, splash_window& shown, double fraction);

// Closes the window and lets go of its bitmap.
void close_splash_window(const window_calls& calls, splash_window& shown);
