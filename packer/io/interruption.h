#pragma once
#include <filesystem>

// What the packer removes when SIGINT, SIGTERM or SIGHUP ends it while it is
// making something: what was registered, the last registered first (files
// with unlink, directories with rmdir: a signal handler may make those
// calls); the signal then ends the process as it would have. At most
// interruption_capacity paths at once; the handler is installed with the
// first.
inline constexpr size_t interruption_capacity = 8;

void remove_on_interruption(const std::filesystem::path& path);
void keep_on_interruption(const std::filesystem::path& path);
