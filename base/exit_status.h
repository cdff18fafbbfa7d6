#pragma once

// Exit statuses of the launcher's own making. Otherwise the launcher ends
// with its child's exit code, all 32 bits of it.
inline constexpr int exit_status_launcher_failure = 2;
inline constexpr unsigned long exit_code_unreadable = 1;
