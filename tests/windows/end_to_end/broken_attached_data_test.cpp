#include <gtest/gtest.h>

#include <cstdint>

#include "tests/support/test_scale.h"
#include "tests/windows/robustness/case_run.h"

namespace {

// The fixed sample: these seeds of every mutation, run on every test run
// (more at a larger FELDRO_TEST_SCALE). The campaign
// (scripts/run-broken-data-campaign) runs thousands of others.
const std::uint64_t sample_seeds = static_cast<std::uint64_t>(scaled(8));

class BrokenAttachedDataAtScale : public testing::TestWithParam<mutation> {};

void expect_launcher_end(mutation kind, std::uint64_t seed) {
  const case_report report = run_broken_case(kind, seed);
  EXPECT_TRUE(report.expected()) << mutation_name(kind) << " seed " << seed << " (" << report.made.description
                                 << "): " << outcome_name(report.ended) << (report.escaped ? ", escaped" : "")
                                 << (report.left_over ? ", left over" : "") << "; " << report.details;
}

TEST_P(BrokenAttachedDataAtScale, EndsAsTheLauncherMustAndWritesOnlyIntoItsDirectory) {
  for (std::uint64_t seed = 1; seed <= sample_seeds; ++seed) {
    expect_launcher_end(GetParam(), seed);
  }
}

INSTANTIATE_TEST_SUITE_P(Mutations, BrokenAttachedDataAtScale, testing::ValuesIn(all_mutations),
                         [](const testing::TestParamInfo<mutation>& kind) { return mutation_name(kind.param); });

}  // namespace
