#include "launcher/run_state.h"

wchar_t target_directory[target_directory_capacity];
std::atomic<bool> cleanup_armed{false};
