#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/host/support/application.h"
#include "tests/host/support/packer_run.h"
#include "tests/host/support/virtual_display.h"

// A GUI program started from the desktop has no standard handles: the
// launcher's one line then shows in a message box as well, titled with the
// product name; with handles (a console, a pipe, a file) it never does.
// Under Wine on a virtual X display of the test's own.
namespace {

namespace fs = std::filesystem;

command_result run_box_reader(const virtual_display& display, const fs::path& packed, const std::string& handles,
                              const fs::path& directory) {
  return run_under_wine(windows_build_file("bin/box_reader.exe"), {"Q:\\nowhere", handles, windows_path(packed)},
                        directory, {"DISPLAY=" + display.name()});
}

TEST(FailureBox, ShowsTheLineWhereNoStandardHandleLeadsAndNowhereElse) {
  const virtual_display display;
  ASSERT_NE(display.name(), "") << "no X server could be started (scripts/setup installs xvfb)";
  const application app;
  std::vector<std::string> arguments = app.pack_arguments();
  arguments.insert(arguments.end(), {"--product", "Box Test"});
  ASSERT_EQ(run_packer(arguments).status, 0);
  const fs::path directory = app.tree / "run";
  fs::create_directories(directory);

  const command_result shown = run_box_reader(display, app.output, "none", directory);
  EXPECT_EQ(shown.status, 0) << shown.error;
  EXPECT_EQ(shown.output.rfind("box: Box Test|Error, failed to open 'Q:\\nowhere\\onefile_", 0), 0u) << shown.output;
  EXPECT_NE(shown.output.find("' for writing.\r\nexit: 2\r\n"), std::string::npos) << shown.output;

  const command_result redirected = run_box_reader(display, app.output, "nul", directory);
  EXPECT_EQ(redirected.output, "no box\r\nexit: 2\r\n") << redirected.error;
}

}  // namespace
