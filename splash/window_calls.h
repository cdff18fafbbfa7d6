#pragma once
#include <windows.h>

// The calls of the system's window and drawing DLLs that a splash makes.
// The launcher imports neither DLL, so that no start without a splash pays
// for loading them; a splash loads both from System32 alone.
struct window_calls {
  // user32
  ATOM(WINAPI* register_class)(const WNDCLASSEXW*);
  HWND(WINAPI* create_window)(DWORD, LPCWSTR, LPCWSTR, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE, LPVOID);
  WNDPROC default_procedure;
  BOOL(WINAPI* destroy_window)(HWND);
  BOOL(WINAPI* show_window)(HWND, int);
  BOOL(WINAPI* update_layered_window)(HWND, HDC, POINT*, SIZE*, HDC, POINT*, COLORREF, BLENDFUNCTION*, DWORD);
  BOOL(WINAPI* peek_message)(LPMSG, HWND, UINT, UINT, UINT);
  LRESULT(WINAPI* dispatch_message)(const MSG*);
  DWORD(WINAPI* wait_for_messages_or)(DWORD, const HANDLE*, BOOL, DWORD, DWORD);
  int(WINAPI* system_metric)(int);
  BOOL(WINAPI* enumerate_windows)(WNDENUMPROC, LPARAM);
  DWORD(WINAPI* window_process)(HWND, LPDWORD);
  BOOL(WINAPI* is_window_visible)(HWND);
  HDC(WINAPI* get_screen_context)(HWND);
  int(WINAPI* release_screen_context)(HWND, HDC);
  // gdi32
  HDC(WINAPI* create_memory_context)(HDC);
  HBITMAP(WINAPI* create_bitmap)(HDC, const BITMAPINFO*, UINT, void**, HANDLE, DWORD);
  HGDIOBJ(WINAPI* select_object)(HDC, HGDIOBJ);
  BOOL(WINAPI* delete_object)(HGDIOBJ);
  BOOL(WINAPI* delete_context)(HDC);
};

// Loads user32 and gdi32 from System32 and fills in every call; false when
// any is missing (a system without them shows no splash). The DLLs stay
// loaded until the process ends.
bool load_window_calls(window_calls& calls);
