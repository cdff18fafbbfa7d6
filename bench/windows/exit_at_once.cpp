// The first entry of the benchmark's packed program: it prints the moment
// it started, on the system's performance counter, and ends at once. The
// launcher's unpacking time is from its own start to this moment.
#include <windows.h>

#include <cstdio>

int main() {
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  std::printf("child_start_counter=%lld\n", static_cast<long long>(counter.QuadPart));
  return 0;
}
