/*
 * Shows a splash image as a layered window and paints a progress bar into its bottom rows. Opening
 * checks the header, decompresses the pixels straight into a bitmap's memory, selects that bitmap
 * into a memory context and hands it to the window. Later bar changes write to the same pixels and
 * hand the whole bitmap over again, so no paint messages are needed. A failed opening goes through
 * the same close as a finished splash, which copes with a half-built state.
 */
#include "splash/splash_window.h"

#include <zstd.h>

#include "splash/splash_format.h"

namespace {

constexpr wchar_t class_name[] = L"FeldroOnefileSplash";
// Over the image's bottom rows: the part done and the part to go, opaque
// B, G, R, A.
constexpr unsigned bar_rows = 4;
// At full alpha, premultiplied colours equal the plain ones, so these bytes go into the bitmap as
// they are.
constexpr unsigned char bar_done[] = {0xE6, 0x8E, 0x3A, 0xFF};
constexpr unsigned char bar_to_go[] = {0x30, 0x30, 0x30, 0xFF};
constexpr BYTE opaque = 255;

// Little-endian: the bytes 0x90, 0x01 give 0x0190, which is 400.
unsigned u16_at(const unsigned char* bytes) {
  return static_cast<unsigned>(bytes[0] | bytes[1] << 8);
}

// The size is checked before the magic and the sides are read, so a short resource is never read
// past its end. The limits on the sides also keep the later size calculations small.
bool is_splash(const unsigned char* resource, size_t size, unsigned& width, unsigned& height) {
  if (size < splash_format::header_size) {
    return false;
  }
  for (size_t index = 0; index < sizeof splash_format::magic; ++index) {
    if (resource[index] != static_cast<unsigned char>(splash_format::magic[index])) {
      return false;
    }
  }
  width = u16_at(resource + splash_format::width_offset);
  height = u16_at(resource + splash_format::height_offset);
  return width >= splash_format::smallest_side && width <= splash_format::largest_side &&
         height >= splash_format::smallest_side && height <= splash_format::largest_side;
}

void fill_bar(splash_window& shown, unsigned from, unsigned to, const unsigned char (&colour)[4]) {
  // The smallest side allowed is 16, so taking off the 4 bar rows cannot wrap below zero. In an
  // image 300 high the bar covers rows 296 to 299.
  for (unsigned row = shown.height - bar_rows; row < shown.height; ++row) {
    unsigned char* line = shown.pixels + static_cast<size_t>(row) * shown.width * splash_format::bytes_per_pixel;
    for (unsigned column = from; column < to; ++column) {
      for (size_t byte = 0; byte < sizeof colour; ++byte) {
        line[column * splash_format::bytes_per_pixel + byte] = colour[byte];
      }
    }
  }
}

// Hands the bitmap to the window, at its place centred on the screen.
bool update(const window_calls& calls, const splash_window& shown) {
  // An image of 400 by 300 on a screen of 1920 by 1080 goes to (760, 390). An image larger than
  // the screen gets a negative position and overhangs evenly on both sides.
  POINT position = {(calls.system_metric(SM_CXSCREEN) - static_cast<int>(shown.width)) / 2,
                    (calls.system_metric(SM_CYSCREEN) - static_cast<int>(shown.height)) / 2};
  SIZE size = {static_cast<LONG>(shown.width), static_cast<LONG>(shown.height)};
  POINT origin = {0, 0};
  // A constant alpha of 255 leaves the transparency to each pixel's own alpha.
  BLENDFUNCTION blend = {AC_SRC_OVER, 0, opaque, AC_SRC_ALPHA};
  return calls.update_layered_window(shown.window, shown.screen, &position, &size, shown.memory, &origin, 0, &blend,
                                     ULW_ALPHA) != FALSE;
}

}  // namespace

bool open_splash_window(const window_calls& calls, const unsigned char* resource, size_t size,
                        splash_window& shown) {
  shown = {};
  if (!is_splash(resource, size, shown.width, shown.height)) {
    return false;
  }
  // Each step runs only if the one before gave something, so the single check of the bitmap below
  // covers all three.
  shown.screen = calls.get_screen_context(nullptr);
  shown.memory = shown.screen != nullptr ? calls.create_memory_context(shown.screen) : nullptr;
  BITMAPINFO format = {};
  format.bmiHeader.biSize = sizeof format.bmiHeader;
  format.bmiHeader.biWidth = static_cast<LONG>(shown.width);
  format.bmiHeader.biHeight = -static_cast<LONG>(shown.height);  // rows from the top
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  shown.bitmap = shown.memory != nullptr
                     ? calls.create_bitmap(shown.memory, &format, DIB_RGB_COLORS, &bits, nullptr, 0)
                     : nullptr;
  shown.pixels = static_cast<unsigned char*>(bits);
  const size_t pixel_bytes = static_cast<size_t>(shown.width) * shown.height * splash_format::bytes_per_pixel;
  // The frame must fill the bitmap exactly: a shorter image would leave rows unset, and an error
  // code of zstd, a very large number, does not match either.
  if (shown.bitmap == nullptr ||
      ZSTD_decompress(shown.pixels, pixel_bytes, resource + splash_format::header_size,
                      size - splash_format::header_size) != pixel_bytes) {
    close_splash_window(calls, shown);
    return false;
  }
  // What was selected before is kept, since it has to go back before the bitmap can be deleted.
  shown.replaced = calls.select_object(shown.memory, shown.bitmap);
  fill_bar(shown, 0, shown.width, bar_to_go);

  WNDCLASSEXW window_class = {};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = calls.default_procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = class_name;
  // The result is not looked at: without a usable class the window creation below fails and is
  // handled there.
  calls.register_class(&window_class);
  // Layered and see-through to clicks, no taskbar button, never activated:
  // the program starting behind it keeps the focus it is given.
  shown.window = calls.create_window(WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE,
                                     class_name, L"", WS_POPUP, 0, 0, static_cast<int>(shown.width),
                                     static_cast<int>(shown.height), nullptr, nullptr, window_class.hInstance,
                                     nullptr);
  // The window gets its content while still hidden, so it appears with the image already in it.
  if (shown.window == nullptr || !update(calls, shown)) {
    close_splash_window(calls, shown);
    return false;
  }
  calls.show_window(shown.window, SW_SHOWNOACTIVATE);
  return true;
}

void draw_splash_bar(const window_calls& calls, splash_window& shown, double fraction) {
  const double bounded = fraction < 0 ? 0 : fraction > 1 ? 1 : fraction;
  // Rounded down: at a width of 400, a fraction of 0.5 fills 200 columns and 0.999 fills 399, so
  // the bar is full only at 1.
  const auto filled = static_cast<unsigned>(bounded * shown.width);
  // Most redraw ticks move the bar by less than a pixel column and need not hand over the bitmap.
  if (filled == shown.bar_filled) {
    return;
  }
  fill_bar(shown, 0, filled, bar_done);
  fill_bar(shown, filled, shown.width, bar_to_go);
  shown.bar_filled = filled;
  update(calls, shown);
}

// Undoes the opening in reverse, skipping what was never made. The old object is selected back
// before the bitmap is deleted, because GDI does not delete a bitmap that is still selected into a
// context. The final reset makes a second call harmless.
void close_splash_window(const window_calls& calls, splash_window& shown) {
  if (shown.window != nullptr) {
    calls.destroy_window(shown.window);
  }
  if (shown.replaced != nullptr) {
    calls.select_object(shown.memory, shown.replaced);
  }
  if (shown.bitmap != nullptr) {
    calls.delete_object(shown.bitmap);
  }
  if (shown.memory != nullptr) {
    calls.delete_context(shown.memory);
  }
  if (shown.screen != nullptr) {
    calls.release_screen_context(nullptr, shown.screen);
  }
  shown = {};
}
