#pragma once
#include <windows.h>
#include <winternl.h>

// The system's text for an error code, in `language` (0: the user's own),
// as the system allocated it (LocalFree releases it); null when the system
// has none for the code. It ends as system texts end, with a line end.
wchar_t* system_error_text(DWORD code, WORD language);

// The same for an NTSTATUS, by the Windows error code it stands for.
wchar_t* system_error_text_of_status(NTSTATUS status, WORD language);
