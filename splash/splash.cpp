#include "splash/splash.h"

#include <atomic>
#include <cstdint>

#include "attached/own_resource.h"
#include "attached/reader.h"
#include "launcher/built_in_constants.h"
#include "splash/splash_format.h"
#include "splash/splash_window.h"

namespace {

// No window for a start that unpacks quickly.
constexpr DWORD show_delay_ms = 400;
constexpr DWORD redraw_interval_ms = 40;
// A child that shows no window of its own, or only through another
// process, still sees the splash go.
constexpr ULONGLONG longest_beside_child_ms = 5000;
// What the thread's calls into the window DLLs need, with room to spare.
constexpr SIZE_T thread_stack_size = 64 * 1024;

// The one splash of a run. The main thread writes `thread`, `stop`,
// `progress`, `total_bytes` and the resource before the splash's thread
// starts, and `child_id` and `child_started_tick` before it publishes
// `child`; the splash's thread reads them after, and owns `child` once it is
// published. The thread writes nothing the run reads.
struct splash_run {
  HANDLE thread;
  HANDLE stop;  // manual-reset: set by end_splash
  const unpacking_progress* progress;
  std::uint64_t total_bytes;
  const unsigned char* resource;
  DWORD resource_size;
  DWORD child_id;
  ULONGLONG child_started_tick;
  std::atomic<HANDLE> child;  // a handle of the splash's own on the child's process
};
splash_run run;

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
    total = total * 10 + static_cast<std::uint64_t>(digit - L'0');
  }
  return total;
}

double unpacked_fraction() {
  if (run.total_bytes == 0) {
    return 1;
  }
  return static_cast<double>(run.progress->bytes_written.load(std::memory_order_relaxed)) /
         static_cast<double>(run.total_bytes);
}

// Whether the splash has had its time: stopped, or the child has ended,
// shown a window or run long enough.
bool splash_done(const window_calls& calls, DWORD woke, HANDLE child) {
  if (woke == WAIT_OBJECT_0 || (child != nullptr && woke == WAIT_OBJECT_0 + 1)) {
    return true;
  }
  if (child == nullptr) {
    return false;
  }
  if (GetTickCount64() - run.child_started_tick >= longest_beside_child_ms) {
    return true;
  }
  window_search search = {&calls, run.child_id, false};
  calls.enumerate_windows(find_visible_window, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

DWORD WINAPI show_splash(void*) {
  if (WaitForSingleObject(run.stop, show_delay_ms) != WAIT_TIMEOUT || run.progress->finished.load()) {
    return 0;
  }
  window_calls calls = {};
  splash_window shown = {};
  if (!load_window_calls(calls) || !open_splash_window(calls, run.resource, run.resource_size, shown)) {
    return 0;
  }
  for (;;) {
    const HANDLE child = run.child.load(std::memory_order_acquire);
    const HANDLE waits[] = {run.stop, child};
    const DWORD woke =
        calls.wait_for_messages_or(child != nullptr ? 2 : 1, waits, FALSE, redraw_interval_ms, QS_ALLINPUT);
    MSG message;
    while (calls.peek_message(&message, nullptr, 0, 0, PM_REMOVE)) {
      calls.dispatch_message(&message);
    }
    if (splash_done(calls, woke, child)) {
      break;
    }
    draw_splash_bar(calls, shown, unpacked_fraction());
  }
  close_splash_window(calls, shown);
  return 0;
}

}  // namespace

void start_splash(const unpacking_progress& progress) {
  if (run.thread != nullptr) {
    return;
  }
  const void* resource = nullptr;
  const own_resource_state state =
      own_resource(splash_format::resource_type, splash_format::resource_id, resource, run.resource_size);
  if (state == own_resource_state::outside_image) {
    fail_to_decode_attached_data();
  }
  run.resource = static_cast<const unsigned char*>(resource);
  if (state != own_resource_state::found || run.resource_size < splash_format::header_size) {
    return;
  }
  run.stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  run.progress = &progress;
  run.total_bytes = recorded_total();
  if (run.stop != nullptr) {
    run.thread = CreateThread(nullptr, thread_stack_size, show_splash, nullptr, STACK_SIZE_PARAM_IS_A_RESERVATION,
                              nullptr);
  }
}

void note_child_for_splash(void*, HANDLE process, DWORD process_id) {
  HANDLE own = nullptr;
  if (run.thread == nullptr ||
      !DuplicateHandle(GetCurrentProcess(), process, GetCurrentProcess(), &own, SYNCHRONIZE, FALSE, 0)) {
    return;
  }
  run.child_id = process_id;
  run.child_started_tick = GetTickCount64();
  run.child.store(own, std::memory_order_release);
}

void end_splash() {
  if (run.thread == nullptr) {
    return;
  }
  SetEvent(run.stop);
  WaitForSingleObject(run.thread, INFINITE);
  CloseHandle(run.thread);
  run.thread = nullptr;
  if (const HANDLE child = run.child.exchange(nullptr)) {
    CloseHandle(child);
  }
}
