#pragma once
#include <windows.h>

#include <string>

// What the launcher promises whoever starts it, written once for the tests:
// the status of its own failures and the lines it prints, as its text-mode
// streams write them. The launcher's own sources are not used for this, so
// that a changed message shows as a failed test.
inline constexpr DWORD launcher_failed = 2;

// On standard output, alone.
inline constexpr char header_failure[] = "Error, couldn't find attached data header.\r\n";
inline constexpr char memory_failure[] = "Error, couldn't allocate memory.\r\n";
inline constexpr char decode_failure[] = "Error, couldn't decode attached data.\r\n";

// On standard error: how these lines start; the system's code and text follow.
inline constexpr char launch_failure[] = "Error, couldn't launch child ([Error ";
inline constexpr char unpack_failure[] = "Error, couldn't unpack file to target path. ([Error ";
inline constexpr char open_failure[] = "Error, failed to open '";
inline constexpr char spec_failure[] = "Error, couldn't runtime expand spec '";
// How they end: the system's text ends in its own line break.
inline constexpr char system_failure_end[] = "\r\n)\r\n";

// The line the launcher writes when it cannot open `path` for writing.
std::string failed_to_open(const std::wstring& path);
