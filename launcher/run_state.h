#pragma once
#include <atomic>
#include <cstddef>

// State that the main thread shares with the console signal handler.

inline constexpr size_t target_directory_capacity = 4096;

// Written once, before the handler is registered; only read afterwards.
extern wchar_t target_directory[target_directory_capacity];

// Set once, just before unpacking begins; clean-up touches the disk only
// from then on.
extern std::atomic<bool> cleanup_armed;
