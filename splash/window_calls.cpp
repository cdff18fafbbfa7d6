/*
 * Fills a table of function pointers from two system DLLs loaded at run time, which the splash
 * code then calls through. Loading is all or nothing for the caller: one missing procedure makes
 * the whole result false, and the table must not be used then.
 */
#include "splash/window_calls.h"

namespace {

// The pointer type is deduced from the table's field, so each name must stand beside the field
// with its signature; the casts would hide a mismatch. A DLL that did not load counts as a missing
// procedure.
template <typename call>
bool bind(HMODULE dll, const char* name, call& out) {
  out = dll != nullptr ? reinterpret_cast<call>(reinterpret_cast<void*>(GetProcAddress(dll, name))) : nullptr;
  return out != nullptr;
}

}  // namespace

bool load_window_calls(window_calls& calls) {
  const HMODULE user32 = LoadLibraryExW(L"user32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  const HMODULE gdi32 = LoadLibraryExW(L"gdi32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  // The chain stops at the first failure, leaving later fields as the caller set them.
  return bind(user32, "RegisterClassExW", calls.register_class) &&
         bind(user32, "CreateWindowExW", calls.create_window) &&
         bind(user32, "DefWindowProcW", calls.default_procedure) &&
         bind(user32, "DestroyWindow", calls.destroy_window) && bind(user32, "ShowWindow", calls.show_window) &&
         bind(user32, "UpdateLayeredWindow", calls.update_layered_window) &&
         bind(user32, "PeekMessageW", calls.peek_message) &&
         bind(user32, "DispatchMessageW", calls.dispatch_message) &&
         bind(user32, "MsgWaitForMultipleObjects", calls.wait_for_messages_or) &&
         bind(user32, "GetSystemMetrics", calls.system_metric) &&
         bind(user32, "EnumWindows", calls.enumerate_windows) &&
         bind(user32, "GetWindowThreadProcessId", calls.window_process) &&
         bind(user32, "IsWindowVisible", calls.is_window_visible) &&
         bind(user32, "GetDC", calls.get_screen_context) && bind(user32, "ReleaseDC", calls.release_screen_context) &&
         bind(gdi32, "CreateCompatibleDC", calls.create_memory_context) &&
         bind(gdi32, "CreateDIBSection", calls.create_bitmap) && bind(gdi32, "SelectObject", calls.select_object) &&
         bind(gdi32, "DeleteObject", calls.delete_object) && bind(gdi32, "DeleteDC", calls.delete_context);
}
