#include <gtest/gtest.h>

#include <cstdint>

#include "tests/windows/robustness/case_run.h"

namespace {

// The fixed sample: these seeds of every mutation, run on every test run.
// The campaign (scripts/run-broken-data-campaign) runs thousands more.
constexpr std::uint64_t sample_seeds = 25;

class BrokenAttachedData : public testing::TestWithParam<mutation> {};

void expect_launcher_end(mutation kind, std::uint64_t seed) {
  const case_report report = run_broken_case(kind, seed);
  EXPECT_TRUE(report.expected()) << mutation_name(kind) << " seed " << seed << " (" << report.made.description
                                 << "): " << outcome_name(report.ended) << (report.escaped ? ", escaped" : "")
                                 << (report.left_over ? ", left over" : "") << "; " << report.details;
}

TEST_P(BrokenAttachedData, EndsAsTheLauncherMustAndWritesOnlyIntoItsDirectory) {
  for (std::uint64_t seed = 1; seed <= sample_seeds; ++seed) {
    expect_launcher_end(GetParam(), seed);
  }
}

INSTANTIATE_TEST_SUITE_P(Mutations, BrokenAttachedData, testing::ValuesIn(all_mutations),
                         [](const testing::TestParamInfo<mutation>& kind) { return mutation_name(kind.param); });

}  // namespace
