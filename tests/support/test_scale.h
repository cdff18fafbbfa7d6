#pragma once
#include <cstdlib>

// How many rounds, files, seeds or entries a test of the suites named
// "...AtScale" makes: its count in the suite times FELDRO_TEST_SCALE, a
// whole number (1 when unset), which the long runs raise
// (scripts/run-tests-at-scale). Those suites are labelled "slow", so that
// `ctest -LE slow` is the quick loop; the whole suite runs them too.
inline long scaled(long suite_count) {
  static const long scale = [] {
    const char* text = std::getenv("FELDRO_TEST_SCALE");
    const long value = text != nullptr ? std::strtol(text, nullptr, 10) : 1;
    return value > 0 ? value : 1;
  }();
  return suite_count * scale;
}
