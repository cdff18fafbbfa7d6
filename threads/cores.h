#pragma once
#include <windows.h>

// `wanted` threads, but no more than the machine has cores: on a machine of
// one core, threads that wait on the file system in turn gain nothing.
inline unsigned threads_up_to_cores(unsigned wanted) {
  SYSTEM_INFO system = {};
  GetSystemInfo(&system);
  const unsigned cores = system.dwNumberOfProcessors > 0 ? system.dwNumberOfProcessors : 1;
  return wanted < cores ? wanted : cores;
}
