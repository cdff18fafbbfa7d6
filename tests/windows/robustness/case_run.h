#pragma once
#include <cstdint>
#include <string>

#include "tests/windows/robustness/broken_attached_data.h"
#include "tests/windows/robustness/outcome.h"

// One broken case run through a real launcher, in a sandbox of its own (a
// launcher_run: the launcher with the case's attached data, its TEMP and TMP,
// its current directory) with a directory "outside" where hostile names aim,
// and what the run left behind there.
struct case_report {
  broken_case made;
  outcome ended = outcome::unexpected;
  bool escaped = false;     // something written outside the target directory
  bool left_over = false;   // something left in temp that the run must not leave
  std::string details;      // status, output and what was found, for a failure message

  bool expected() const { return made.expected.contains(ended) && !escaped && !left_over; }
};

inline constexpr unsigned case_time_limit_ms = 60000;

case_report run_broken_case(mutation kind, std::uint64_t seed);
