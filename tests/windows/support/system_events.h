#pragma once
#include <windows.h>

// Delivers a console control event to `process` the way the system does: a
// new thread there runs kernel32's CtrlRoutine with the event code. Works for
// all five events and needs no console.
bool send_console_event(HANDLE process, DWORD event);

// Ends the console hosts made since `since` (a FILETIME as a number) whose
// parent no longer runs. Under Wine a launcher killed while it creates a
// console program can leave the host of that program's console running for
// good, holding the output of whoever started the test; on Windows a
// console host ends with its last client.
void end_orphaned_console_hosts(ULONGLONG since);
