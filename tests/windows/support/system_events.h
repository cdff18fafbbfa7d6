#pragma once
#include <windows.h>

#include <string>

// Delivers a console control event to `process` the way the system does: a
// new thread there runs kernel32's CtrlRoutine with the event code. Works for
// all five events and needs no console.
bool send_console_event(HANDLE process, DWORD event);

// A Linux symbolic link `link` to `target`, both on drive Z: (Wine's view of
// the root directory), made by Linux's own ln: under Wine the Windows calls
// make none.
void make_linux_link(const std::wstring& target, const std::wstring& link);

// Removes `path` and everything in it with Linux's own rm, which never
// follows a link: for what the Windows calls cannot remove under Wine (a
// Linux link, a file a leftover process still holds). Only paths on drive Z:.
void remove_with_linux_rm(const std::wstring& path);
