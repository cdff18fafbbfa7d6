#pragma once
#include <windows.h>

// Delivers a console control event to `process` the way the system does: a
// new thread there runs kernel32's CtrlRoutine with the event code. Works for
// all five events and needs no console.
bool send_console_event(HANDLE process, DWORD event);
