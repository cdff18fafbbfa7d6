// load_timings [ROUNDS]: wall time per launch under load, under Wine, for
// one packed program (the tests' probe child and a file beside it):
//   direct      the child program started on its own, 100 in sequence: what
//               a process start costs here, without the launcher;
//   sequence    100 launches in sequence, each waited for;
//   at once     16 launches started together, from the first start to the
//               last end, divided by 16.
// Every launch must end with the child's code; a round with a failed launch
// is reported and counts as failed. Prints each round and the medians.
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

namespace {

using clock_type = std::chrono::steady_clock;
constexpr int in_sequence = 100;
constexpr int at_once = 16;
constexpr DWORD child_code = 5;

double seconds_since(clock_type::time_point start) {
  return std::chrono::duration<double>(clock_type::now() - start).count();
}

process_options exiting(const launcher_run& run, const std::wstring& program) {
  process_options options = run.options;
  options.application = program;
  options.command_line = quote_command_line({program, L"exit", std::to_wstring(child_code)});
  return options;
}

// Seconds per start of `options`, `count` in sequence; negative when one
// did not end with the child's code.
double per_start_in_sequence(const process_options& options, int count) {
  const clock_type::time_point start = clock_type::now();
  for (int index = 0; index < count; ++index) {
    if (run_process(options).exit_code != child_code) {
      return -1;
    }
  }
  return seconds_since(start) / count;
}

double per_start_at_once(const process_options& options) {
  const clock_type::time_point start = clock_type::now();
  std::vector<std::unique_ptr<process>> started;
  for (int index = 0; index < at_once; ++index) {
    started.push_back(std::make_unique<process>(options));
  }
  bool all_ended_well = true;
  for (const std::unique_ptr<process>& launch : started) {
    all_ended_well = launch->wait().exit_code == child_code && all_ended_well;
  }
  return all_ended_well ? seconds_since(start) / at_once : -1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const int rounds = argc > 1 ? std::max(1, static_cast<int>(std::wcstol(argv[1], nullptr, 10))) : 3;
  const std::string probe = read_test_program(L"probe_child.exe");
  launcher_run run(attached_data({{L"probe_child.exe", probe}, {L"data\\own.txt", "beside it"}}));
  const std::wstring direct_copy = run.scratch / L"probe_child.exe";
  write_file(direct_copy, probe);

  std::vector<double> direct;
  std::vector<double> sequence;
  std::vector<double> together;
  bool failed = false;
  for (int round = 1; round <= rounds; ++round) {
    direct.push_back(per_start_in_sequence(exiting(run, direct_copy), in_sequence));
    sequence.push_back(per_start_in_sequence(exiting(run, run.launcher), in_sequence));
    together.push_back(per_start_at_once(exiting(run, run.launcher)));
    failed = failed || direct.back() < 0 || sequence.back() < 0 || together.back() < 0;
    std::printf("round %d: direct %.3f s, sequence %.3f s, at once %.3f s per launch\n", round, direct.back(),
                sequence.back(), together.back());
    std::fflush(stdout);
    if (!list_directory(run.temp).empty()) {
      std::printf("round %d left directories in the temp folder\n", round);
      failed = true;
    }
  }
  std::printf("median per launch: direct start %.3f s, %d in sequence %.3f s, %d at once %.3f s\n", median(direct),
              in_sequence, median(sequence), at_once, median(together));
  return failed ? 1 : 0;
}
