#include <gtest/gtest.h>

#include "tests/windows/support/scratch_directory.h"

// A wide entry point, as the launcher has: the C runtime then builds the
// wide argument vector that {PROGRAM} reads.
int wmain(int argc, wchar_t** argv) {
  testing::InitGoogleTest(&argc, argv);
  const scratch_session session;
  return RUN_ALL_TESTS();
}
