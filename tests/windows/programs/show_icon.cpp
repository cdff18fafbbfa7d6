// show_icon FILE SIZE OUT: loads the icon of FILE's first icon group as
// Windows loads it for a size of SIZE pixels (LoadImageW), and writes to OUT
// the pixels Windows made of it: "WIDTH HEIGHT\n", then WIDTH * HEIGHT
// pixels of B, G, R, A, rows from the top. For the host tests of packed
// executables, which compare them with the image packed.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <vector>

namespace {

BOOL CALLBACK first_group(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR found) {
  *reinterpret_cast<LPWSTR*>(found) = IS_INTRESOURCE(name) ? name : _wcsdup(name);
  return FALSE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    std::fputs("usage: show_icon FILE SIZE OUT\n", stderr);
    return 2;
  }
  const int size = _wtoi(argv[2]);
  const HMODULE module = LoadLibraryExW(argv[1], nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  LPWSTR group = nullptr;
  if (module == nullptr) {
    std::fprintf(stderr, "cannot load the file: error %lu\n", GetLastError());
    return 1;
  }
  EnumResourceNamesW(module, MAKEINTRESOURCEW(14), first_group, reinterpret_cast<LONG_PTR>(&group));  // RT_GROUP_ICON
  const HICON icon = group != nullptr ? static_cast<HICON>(LoadImageW(module, group, IMAGE_ICON, size, size, 0)) : nullptr;
  ICONINFO parts = {};
  if (icon == nullptr || !GetIconInfo(icon, &parts) || parts.hbmColor == nullptr) {
    std::fprintf(stderr, "no icon: error %lu\n", GetLastError());
    return 1;
  }
  BITMAP shape = {};
  GetObjectW(parts.hbmColor, sizeof shape, &shape);
  BITMAPINFO wanted = {};
  wanted.bmiHeader.biSize = sizeof wanted.bmiHeader;
  wanted.bmiHeader.biWidth = shape.bmWidth;
  wanted.bmiHeader.biHeight = -shape.bmHeight;  // rows from the top
  wanted.bmiHeader.biPlanes = 1;
  wanted.bmiHeader.biBitCount = 32;
  wanted.bmiHeader.biCompression = BI_RGB;
  std::vector<unsigned char> pixels(static_cast<size_t>(shape.bmWidth) * static_cast<size_t>(shape.bmHeight) * 4);
  const HDC screen = GetDC(nullptr);
  const int rows = GetDIBits(screen, parts.hbmColor, 0, static_cast<UINT>(shape.bmHeight), pixels.data(), &wanted,
                             DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  if (rows != shape.bmHeight) {
    std::fprintf(stderr, "cannot read the pixels\n");
    return 1;
  }
  FILE* out = _wfopen(argv[3], L"wb");
  if (out == nullptr) {
    return 1;
  }
  std::fprintf(out, "%ld %ld\n", shape.bmWidth, shape.bmHeight);
  std::fwrite(pixels.data(), 1, pixels.size(), out);
  std::fclose(out);
  return 0;
}
