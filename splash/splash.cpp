/*
 * Runs the splash on a thread of its own, which creates the window, pumps its messages, redraws
 * the bar and destroys the window, since Windows ties a window to the thread that made it.
 * start_splash fills the shared state and starts that thread, note_child_for_splash hands it the
 * child, and end_splash stops and joins it. The thread handle tells whether there is a splash:
 * while it is null, the other two calls do nothing.
 */
#include "splash/splash.h"

#include <atomic>
#include <cstdint>

#include "attached/own_resource.h"
#include "attached/reader.h"
#include "base/built_in_constants.h"
#include "splash/splash_format.h"
#include "splash/splash_window.h"

namespace {

// No window for a start that unpacks quickly.
constexpr DWORD show_delay_ms = 400;
// Also how often the child's windows are looked for, as their appearance signals no handle: about
// 25 times a second.
constexpr DWORD redraw_interval_ms = 40;
// A child that shows no window of its own, or only through another
// process, still sees the splash go.
constexpr ULONGLONG longest_beside_child_ms = 5000;
// What the thread's calls into the window DLLs need, with room to spare.
constexpr SIZE_T thread_stack_size = 64 * 1024;

struct window_search {
  const window_calls* calls;
  DWORD process_id;
  bool found;
};

BOOL CALLBACK find_visible_window(HWND window, LPARAM context) {
  window_search& search = *reinterpret_cast<window_search*>(context);
  DWORD owner = 0;
  search.calls->window_process(window, &owner);
  if (owner == search.process_id && search.calls->is_window_visible(window)) {
    search.found = true;
    // FALSE ends the enumeration at the first match.
    return FALSE;
  }
  return TRUE;
}

// The count of bytes the packer recorded, from its decimal text; 0 when
// there is none.
std::uint64_t recorded_total() {
  std::uint64_t total = 0;
  for (const wchar_t digit : built_in_texts.unpacked_size) {
    if (digit < L'0' || digit > L'9') {
      break;
    }
    // Digits are taken from the left: "407" goes 4, 40, 407.
    total = total * 10 + static_cast<std::uint64_t>(digit - L'0');
  }
  return total;
}

double unpacked_fraction(const splash_state& splash) {
  if (splash.total_bytes == 0) {
    // Without a recorded count there is nothing to divide by, so the bar shows full.
    return 1;
  }
  return static_cast<double>(splash.progress->bytes_written.load(std::memory_order_relaxed)) /
         static_cast<double>(splash.total_bytes);
}

// Whether the splash has had its time: stopped, or the child has ended,
// shown a window or run long enough.
bool splash_done(const splash_state& splash, const window_calls& calls, DWORD woke, HANDLE child) {
  // With no child only one handle is waited on, and WAIT_OBJECT_0 + 1 then means that a message
  // has arrived, not that a child has ended.
  if (woke == WAIT_OBJECT_0 || (child != nullptr && woke == WAIT_OBJECT_0 + 1)) {
    return true;
  }
  if (child == nullptr) {
    // While the unpacking still runs there is no time limit.
    return false;
  }
  if (GetTickCount64() - splash.child_started_tick >= longest_beside_child_ms) {
    return true;
  }
  window_search search = {&calls, splash.child_id, false};
  calls.enumerate_windows(find_visible_window, reinterpret_cast<LPARAM>(&search));
  // The enumeration's own result is no use here, because it is FALSE both on failure and when the
  // callback stops it.
  return search.found;
}

DWORD WINAPI show_splash(void* context) {
  splash_state& splash = *static_cast<splash_state*>(context);
  // Anything but a timeout means that the stop event was set or the wait failed; either way no
  // window is opened.
  if (WaitForSingleObject(splash.stop, show_delay_ms) != WAIT_TIMEOUT || splash.progress->finished.load()) {
    return 0;
  }
  window_calls calls = {};
  splash_window shown = {};
  if (!load_window_calls(calls) || !open_splash_window(calls, splash.resource, splash.resource_size, shown)) {
    return 0;
  }
  for (;;) {
    // Pairs with the release store in note_child_for_splash: once the handle is seen, the child's
    // id and start tick can be read as well.
    const HANDLE child = splash.child.load(std::memory_order_acquire);
    const HANDLE waits[] = {splash.stop, child};
    const DWORD woke =
        calls.wait_for_messages_or(child != nullptr ? 2 : 1, waits, FALSE, redraw_interval_ms, QS_ALLINPUT);
    MSG message;
    // The queue is emptied on each round, since the wait wakes for newly arrived input and not for
    // messages already seen and left there.
    while (calls.peek_message(&message, nullptr, 0, 0, PM_REMOVE)) {
      calls.dispatch_message(&message);
    }
    if (splash_done(splash, calls, woke, child)) {
      break;
    }
    draw_splash_bar(calls, shown, unpacked_fraction(splash));
  }
  close_splash_window(calls, shown);
  return 0;
}

}  // namespace

void start_splash(splash_state& splash, const unpacking_progress& progress) {
  if (splash.thread != nullptr) {
    return;
  }
  const void* resource = nullptr;
  const own_resource_state state =
      own_resource(splash_format::resource_type, splash_format::resource_id, resource, splash.resource_size);
  if (state == own_resource_state::outside_image) {
    fail_to_decode_attached_data();
  }
  splash.resource = static_cast<const unsigned char*>(resource);
  if (state != own_resource_state::found || splash.resource_size < splash_format::header_size) {
    return;
  }
  // Manual-reset, so that a stop is still seen by a later wait whichever of the two waits of the
  // thread comes first.
  splash.stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  splash.progress = &progress;
  splash.total_bytes = recorded_total();
  if (splash.stop != nullptr) {
    splash.thread = CreateThread(nullptr, thread_stack_size, show_splash, &splash, STACK_SIZE_PARAM_IS_A_RESERVATION,
                              nullptr);
  }
}

void note_child_for_splash(void* context, HANDLE process, DWORD process_id) {
  splash_state& splash = *static_cast<splash_state*>(context);
  HANDLE own = nullptr;
  if (splash.thread == nullptr ||
      !DuplicateHandle(GetCurrentProcess(), process, GetCurrentProcess(), &own, SYNCHRONIZE, FALSE, 0)) {
    return;
  }
  splash.child_id = process_id;
  splash.child_started_tick = GetTickCount64();
  splash.child.store(own, std::memory_order_release);
}

void end_splash(splash_state& splash) {
  if (splash.thread == nullptr) {
    return;
  }
  SetEvent(splash.stop);
  // The thread may be waiting on the child's handle, so that handle is closed only after the
  // thread has ended.
  WaitForSingleObject(splash.thread, INFINITE);
  CloseHandle(splash.thread);
  splash.thread = nullptr;
  if (const HANDLE child = splash.child.exchange(nullptr)) {
    CloseHandle(child);
  }
}
