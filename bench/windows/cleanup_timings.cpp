// cleanup_timings [ROUNDS]: measures, under Wine, the two waits of the
// launcher's clean-up that the tests only bound loosely:
//   grace   a console event reaches a launcher whose child does not end:
//           from the event to the launcher's exit (the 5 s grace, stopping
//           the child, removing the tree);
//   retry   a file of the tree stays locked after the child has ended: from
//           the child's end to the launcher's exit (the removal attempt and
//           its 20 checks 100 ms apart).
// Prints one line per round and the medians.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "bench/windows/median.h"
#include "tests/windows/support/launcher_fixture.h"
#include "tests/windows/support/system_events.h"

namespace {

using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point start) {
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

fixture_entry probe() {
  return {L"probe_child.exe", read_test_program(L"probe_child.exe")};
}

double grace_round() {
  launcher_run run(attached_data({probe()}));
  const std::wstring signals = run.scratch.make_directory(L"signals");
  process launcher(run.options_for({L"wait", signals, L"60000", L"7"}));
  if (!wait_for_file(signals + L"\\started")) {
    return -1;
  }
  const clock_type::time_point sent = clock_type::now();
  send_console_event(launcher.handle(), CTRL_C_EVENT);
  return launcher.wait_for(60000) ? seconds_since(sent) : -1;
}

double retry_round() {
  launcher_run run(attached_data({probe(), {L"locked.dll", "held"}}));
  const std::wstring signals = run.scratch.make_directory(L"signals");
  process launcher(run.options_for({L"spawn-holder", signals, L"locked.dll", L"15000", L"3"}));
  // The child ends as soon as the holder holds the file.
  if (!wait_for_file(signals + L"\\holding", 60000)) {
    return -1;
  }
  const clock_type::time_point held = clock_type::now();
  return launcher.wait_for(60000) ? seconds_since(held) : -1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const int rounds = argc > 1 ? std::max(1, static_cast<int>(std::wcstol(argv[1], nullptr, 10))) : 5;
  std::vector<double> graces;
  std::vector<double> retries;
  for (int round = 1; round <= rounds; ++round) {
    graces.push_back(grace_round());
    retries.push_back(retry_round());
    std::printf("round %d: grace %.3f s, retry %.3f s\n", round, graces.back(), retries.back());
    std::fflush(stdout);
  }
  std::printf("median: grace %.3f s (5 s and the removal), retry %.3f s (about 2.1 s)\n", median(graces),
              median(retries));
  return 0;
}
