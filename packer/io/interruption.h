#pragma once
#include <sys/types.h>

#include <filesystem>

// What the packer removes when SIGINT, SIGTERM or SIGHUP ends it while it is
// making something: a program it started is stopped first, then what was
// registered is removed, the last registered first (files with unlink,
// directories with rmdir: a signal handler may make those calls), and the
// signal then ends the process as it would have. At most
// interruption_capacity paths at once; the handler is installed with the
// first.
inline constexpr size_t interruption_capacity = 8;

void remove_on_interruption(const std::filesystem::path& path);
void keep_on_interruption(const std::filesystem::path& path);

// The program started to make something, stopped and waited for before the
// removal; 0 for none.
void stop_on_interruption(pid_t child);
