#pragma once

// A procedure of a DLL that Windows does not always take from System32
// (shell32, whose own imports are not all known DLLs): loaded when first
// asked for, from System32 alone, never from the folder the launcher was
// started from. Null when the DLL or the procedure is not there.
void* system32_procedure(const wchar_t* library, const char* procedure);

// Only DLLs that Windows always takes from System32 are imported; this makes
// every later load search System32 alone. The first call of the run.
void restrict_dll_search();
