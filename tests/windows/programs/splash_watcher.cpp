// splash_watcher TEMP REPORT CAPTURE PROGRAM [ARGUMENTS]: starts PROGRAM
// with TEMP as its temp folder, on a desktop of its own, its standard
// handles the watcher's, and looks at the screen every 50 ms until it ends.
// Into the file REPORT, one line a look (T: milliseconds since the start):
//   screen W H                      once, the screen as programs are told it
//   T splash X Y W H centre RRGGBB bar PERMILLE foreground 0|1
//                                   the splash's window where it is, the
//                                   screen's pixel at its centre, the share of
//                                   its bottom row drawn as the bar's done part
//   T none                          no splash on the screen
//   T child-window                  the first look that sees a visible window
//                                   of the class "FeldroTestChildWindow"
//   exit CODE                       the program's exit status
// The first look at a bar between a third and two thirds filled is also
// written to CAPTURE ("-": nowhere): "W H\n" and the pixels, B, G, R, A from
// the top.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "own_desktop.h"
#include "watched_start.h"

namespace {

constexpr wchar_t splash_class[] = L"FeldroOnefileSplash";
constexpr wchar_t child_class[] = L"FeldroTestChildWindow";
// The bar's done part as the launcher draws it, 0xRRGGBB.
constexpr unsigned bar_done = 0x3A8EE6;
constexpr DWORD look_interval_ms = 50;
constexpr DWORD longest_run_ms = 60000;

struct class_search {
  const wchar_t* name;
  DWORD process;  // 0: any
  HWND found;
};

BOOL CALLBACK find_visible_of_class(HWND window, LPARAM context) {
  class_search& search = *reinterpret_cast<class_search*>(context);
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (std::wstring(name) == search.name && (search.process == 0 || owner == search.process) &&
      IsWindowVisible(window)) {
    search.found = window;
    return FALSE;
  }
  return TRUE;
}

HWND visible_window_of_class(const wchar_t* name, DWORD process) {
  class_search search = {name, process, nullptr};
  EnumWindows(find_visible_of_class, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The screen's pixels in `area`, B, G, R, A from the top.
std::vector<unsigned char> screen_pixels(const RECT& area) {
  const int width = area.right - area.left;
  const int height = area.bottom - area.top;
  std::vector<unsigned char> pixels;
  const HDC screen = GetDC(nullptr);
  const HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO format = {};
  format.bmiHeader.biSize = sizeof format.bmiHeader;
  format.bmiHeader.biWidth = width;
  format.bmiHeader.biHeight = -height;
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  const HBITMAP bitmap = CreateDIBSection(memory, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap != nullptr) {
    const HGDIOBJ replaced = SelectObject(memory, bitmap);
    if (BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY)) {
      const auto* first = static_cast<const unsigned char*>(bits);
      pixels.assign(first, first + static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    }
    SelectObject(memory, replaced);
    DeleteObject(bitmap);
  }
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return pixels;
}

unsigned rgb_at(const std::vector<unsigned char>& pixels, int width, int x, int y) {
  const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
  return static_cast<unsigned>(pixels[at + 2] << 16 | pixels[at + 1] << 8 | pixels[at]);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 5) {
    return 64;
  }
  use_temp_folder(argv[1]);
  FILE* report = _wfopen(argv[2], L"w");
  if (report == nullptr) {
    return 67;
  }
  const std::wstring capture_path = argv[3];
  std::wstring command_line = quoted_command_line(argc, argv, 4);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  // Of this watcher's alone: tests that run at once each have theirs.
  const std::wstring desktop_name = L"feldro-splash-watcher-" + std::to_wstring(GetCurrentProcessId());
  std::wstring desktop;
  if (!enter_own_desktop(desktop_name.c_str(), desktop, startup)) {
    return 66;
  }
  std::fprintf(report, "screen %d %d\n", GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
  const ULONGLONG start = GetTickCount64();
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(argv[4], command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &process)) {
    std::fprintf(report, "cannot start: %lu\n", GetLastError());
    return 65;
  }
  bool child_window_seen = false;
  bool captured = capture_path == L"-";
  while (WaitForSingleObject(process.hProcess, look_interval_ms) == WAIT_TIMEOUT &&
         GetTickCount64() - start < longest_run_ms) {
    const auto now = static_cast<unsigned long long>(GetTickCount64() - start);
    if (!child_window_seen && visible_window_of_class(child_class, 0) != nullptr) {
      child_window_seen = true;
      std::fprintf(report, "%llu child-window\n", now);
    }
    const HWND splash = visible_window_of_class(splash_class, process.dwProcessId);
    RECT area = {};
    if (splash == nullptr || !GetWindowRect(splash, &area)) {
      std::fprintf(report, "%llu none\n", now);
      continue;
    }
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    const std::vector<unsigned char> pixels = screen_pixels(area);
    if (pixels.empty() || width <= 0 || height <= 0) {
      std::fprintf(report, "%llu none\n", now);
      continue;
    }
    int done = 0;
    for (int x = 0; x < width; ++x) {
      done += rgb_at(pixels, width, x, height - 1) == bar_done ? 1 : 0;
    }
    const int permille = done * 1000 / width;
    std::fprintf(report, "%llu splash %ld %ld %d %d centre %06X bar %d foreground %d\n", now, area.left, area.top,
                 width, height, rgb_at(pixels, width, width / 2, height / 2), permille,
                 GetForegroundWindow() == splash ? 1 : 0);
    if (!captured && permille > 333 && permille < 667) {
      captured = true;
      if (FILE* file = _wfopen(capture_path.c_str(), L"wb")) {
        std::fprintf(file, "%d %d\n", width, height);
        std::fwrite(pixels.data(), 1, pixels.size(), file);
        std::fclose(file);
      }
    }
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  std::fprintf(report, "exit %lu\n", code);
  std::fclose(report);
  return 0;
}
