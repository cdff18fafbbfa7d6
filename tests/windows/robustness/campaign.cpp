// broken_data_campaign SEED COUNT [MUTATION]
// broken_data_campaign --case MUTATION SEED
// Runs COUNT broken cases through the real launcher, the mutations taken in
// turn (or only MUTATION), with case seeds drawn from SEED, and prints every
// case that did not end as it must, then the totals: cases run, outcomes by
// kind, crashes, hangs, escapes, leftovers. Ends with 1 when any case failed.
// --case runs one case again and prints what it did. With
// FELDRO_CAMPAIGN_EACH set, every case is printed with how it ended, so that
// two builds can be compared case by case.
#include <windows.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

#include "tests/windows/robustness/case_run.h"

namespace {

std::optional<mutation> mutation_named(const wchar_t* name) {
  for (mutation kind : all_mutations) {
    std::wstring known;
    for (const char* unit = mutation_name(kind); *unit != 0; ++unit) {
      known += static_cast<wchar_t>(*unit);
    }
    if (known == name) {
      return kind;
    }
  }
  return std::nullopt;
}

void print_failure(const case_report& report) {
  std::printf("FAILED %s %llu (%s): %s%s%s; %s\n", mutation_name(report.made.kind),
              static_cast<unsigned long long>(report.made.seed), report.made.description.c_str(),
              outcome_name(report.ended), report.escaped ? ", escaped" : "", report.left_over ? ", left over" : "",
              report.details.c_str());
  std::fflush(stdout);
}

int replay(mutation kind, std::uint64_t seed) {
  const case_report report = run_broken_case(kind, seed);
  if (!report.expected()) {
    print_failure(report);
    return 1;
  }
  std::printf("%s %llu (%s): %s, as it must\n", mutation_name(kind), static_cast<unsigned long long>(seed),
              report.made.description.c_str(), outcome_name(report.ended));
  return 0;
}

int campaign(std::uint64_t seed, std::uint64_t count, std::optional<mutation> only) {
  std::array<std::uint64_t, outcome_count> ended = {};
  std::uint64_t failed = 0;
  std::uint64_t escapes = 0;
  std::uint64_t leftovers = 0;
  const ULONGLONG start = GetTickCount64();
  const bool each = GetEnvironmentVariableW(L"FELDRO_CAMPAIGN_EACH", nullptr, 0) != 0;
  constexpr std::uint64_t kinds = std::size(all_mutations);
  for (std::uint64_t index = 0; index < count; ++index) {
    const mutation kind = only ? *only : all_mutations[index % kinds];
    // Distinct from the fixed sample's seeds (1 to 8 times the scale, far below
    // a million) for every SEED above 0.
    const std::uint64_t case_seed = seed * 1000000 + (only ? index : index / kinds);
    const case_report report = run_broken_case(kind, case_seed);
    ++ended[static_cast<size_t>(report.ended)];
    escapes += report.escaped ? 1 : 0;
    leftovers += report.left_over ? 1 : 0;
    if (!report.expected()) {
      ++failed;
      print_failure(report);
    } else if (each) {
      std::printf("%s %llu: %s\n", mutation_name(kind), static_cast<unsigned long long>(case_seed),
                  outcome_name(report.ended));
    }
  }
  std::printf("cases run:  %llu in %.0f s\n", static_cast<unsigned long long>(count),
              (GetTickCount64() - start) / 1000.0);
  std::printf("outcomes:\n");
  for (int kind = 0; kind < outcome_count; ++kind) {
    std::printf("  %-18s %llu\n", outcome_name(static_cast<outcome>(kind)),
                static_cast<unsigned long long>(ended[static_cast<size_t>(kind)]));
  }
  std::printf("crashes:    %llu\n", static_cast<unsigned long long>(ended[static_cast<size_t>(outcome::crash)]));
  std::printf("hangs:      %llu\n", static_cast<unsigned long long>(ended[static_cast<size_t>(outcome::hang)]));
  std::printf("escapes:    %llu\n", static_cast<unsigned long long>(escapes));
  std::printf("leftovers:  %llu\n", static_cast<unsigned long long>(leftovers));
  std::printf("failed:     %llu\n", static_cast<unsigned long long>(failed));
  return failed == 0 ? 0 : 1;
}

int usage() {
  std::fprintf(stderr, "usage: broken_data_campaign SEED COUNT [MUTATION] | --case MUTATION SEED\n");
  return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 4 && std::wcscmp(argv[1], L"--case") == 0) {
    const std::optional<mutation> kind = mutation_named(argv[2]);
    return kind ? replay(*kind, std::wcstoull(argv[3], nullptr, 10)) : usage();
  }
  if (argc != 3 && argc != 4) {
    return usage();
  }
  std::optional<mutation> only;
  if (argc == 4) {
    only = mutation_named(argv[3]);
    if (!only) {
      return usage();
    }
  }
  return campaign(std::wcstoull(argv[1], nullptr, 10), std::wcstoull(argv[2], nullptr, 10), only);
}
