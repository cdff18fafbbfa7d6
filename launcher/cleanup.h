#pragma once
#include <windows.h>

#include "base/shared_state.h"

// The state the run shares with the console handler: the one a run has,
// which the main thread hands to every phase that needs it (the system
// calls the handler with the event alone).
shared_state& shared_with_handler();

// The console control handler: for Ctrl-C, Ctrl-Break, close, log-off and
// shut-down it runs the clean-up (or, once a child runs from a cache folder,
// leaves the event to it); it always returns FALSE, so the system's own
// handling of the event then ends the process.
BOOL WINAPI console_signal_handler(DWORD event);

// The same over `shared`, for the tests.
BOOL handle_console_event(shared_state& shared, DWORD event);

// Stops the main thread's run steps (nothing more is written and no child is
// started after this), gives a running child 5 seconds to end and stops it
// otherwise, then removes the held target directory through its handle,
// retrying for about 2 seconds while it cannot. Reports nothing; safe to run
// on several threads at once.
void cleanup_child_and_target(shared_state& shared);
