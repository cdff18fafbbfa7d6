#pragma once
#include <windows.h>

// The console control handler: for Ctrl-C, Ctrl-Break, close, log-off and
// shut-down it runs the clean-up; it always returns FALSE, so the system's
// own handling of the event then ends the process.
BOOL WINAPI console_signal_handler(DWORD event);

// Stops the main thread's run steps (nothing more is written and no child is
// started after this), gives a running child 5 seconds to end and stops it
// otherwise, then removes the held target directory through its handle,
// retrying for about 2 seconds while it cannot. Reports nothing; safe to run
// on several threads at once.
void cleanup_child_and_target();
