/*
 * Builds the small folder that packing tests work on, and checks how a failed command reports
 * itself. The constructor fills a temporary tree, pack_with turns its paths into a command line,
 * and expect_one_error_line judges the result of a run.
 */
#include "tests/host/support/application.h"

#include <gtest/gtest.h>

#include "tests/host/support/crafted_executable.h"

namespace {
constexpr int status_failure = 1;
}

// The header declares tree before the paths, so it exists when their initializers use it; moving
// it below them would break this.
application::application()
    : folder(tree / "app"),
      program(tree.write("app/run.exe", program_headers())),
      data(tree.write("app/data/readme.txt", "data")),
      output(tree / "out/packed.exe") {
  std::filesystem::create_directories(output.parent_path());
}

std::vector<std::string> application::pack_with(const std::filesystem::path& main,
                                                 const std::filesystem::path& out) const {
  return {"pack", "--main", main.string(), "--input", folder.string(), "--output", out.string()};
}

void expect_one_error_line(const command_result& result, const std::string& reason) {
  EXPECT_EQ(result.status, status_failure) << result.error;
  // Asked for JSON, a command says the same once more, as JSON, where its
  // JSON would have gone.
  if (!result.output.empty()) {
    EXPECT_EQ(result.output.rfind("{\"error\": \"", 0), 0u) << result.output;
    EXPECT_NE(result.output.find(reason), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find('\n'), result.output.size() - 1) << result.output;
    EXPECT_NE(result.output.find("\", \"status\": 1}\n"), std::string::npos) << result.output;
  }
  EXPECT_EQ(result.error.rfind("feldro-onefile: error: ", 0), 0u) << result.error;
  EXPECT_NE(result.error.find(reason), std::string::npos) << result.error;
  // The first newline must be the last character. Empty text would pass this, as both sides become
  // npos, but it fails the prefix check above.
  EXPECT_EQ(result.error.find('\n'), result.error.size() - 1) << result.error;
}
