#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>

#include "attached/extract.h"

// The splash of a program packed with --splash: while the program unpacks,
// its image in a window of its own, centred on the screen, with a bar of
// the bytes written against the count the packer recorded. It lives on a
// thread of its own that the unpacking never waits for, appears only when
// the unpacking has not finished within a short delay, and closes at the
// child's first visible window, at the child's end, or a few seconds after
// the child started. Nothing of the run depends on it: a splash that cannot
// be shown is none.

// The one splash of a run. The main thread writes `thread`, `stop`,
// `progress`, `total_bytes` and the resource before the splash's thread
// starts, and `child_id` and `child_started_tick` before it publishes
// `child`; the splash's thread reads them after, and owns `child` once it is
// published. The thread writes nothing the run reads.
struct splash_state {
  HANDLE thread = nullptr;
  HANDLE stop = nullptr;  // manual-reset: set by end_splash
  const unpacking_progress* progress = nullptr;
  std::uint64_t total_bytes = 0;
  const unsigned char* resource = nullptr;
  DWORD resource_size = 0;
  DWORD child_id = 0;
  ULONGLONG child_started_tick = 0;
  std::atomic<HANDLE> child{nullptr};  // a handle of the splash's own on the child's process
};

// Before an extraction that `progress` follows: starts the splash's thread
// when the program has a splash. Once a run. A splash resource whose size
// runs past its section ends the run as damaged attached data does, before
// anything is written.
void start_splash(splash_state& splash, const unpacking_progress& progress);

// A child_listener's note (`context` is the splash_state): the splash closes
// at the child's first visible window, its end, or a few seconds after this.
void note_child_for_splash(void* context, HANDLE process, DWORD process_id);

// Closes the splash, if one was started, and waits for its thread.
void end_splash(splash_state& splash);
