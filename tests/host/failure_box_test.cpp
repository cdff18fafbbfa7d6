#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/support/application.h"
#include "tests/host/support/packer_run.h"

extern char** environ;

// A GUI program started from the desktop has no standard handles: the
// launcher's one line then shows in a message box as well, titled with the
// product name; with handles (a console, a pipe, a file) it never does.
// Under Wine on a virtual X display of the test's own.
namespace {

namespace fs = std::filesystem;

// An X server on a display no one uses, for as long as the object lives.
class virtual_display {
 public:
  virtual_display() {
    for (int number = 90; number < 140 && name_.empty(); ++number) {
      const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
      if (fs::exists(socket) || fs::exists("/tmp/.X" + std::to_string(number) + "-lock")) {
        continue;
      }
      const std::string display = ":" + std::to_string(number);
      std::vector<std::string> words = {"Xvfb", display, "-nolisten", "tcp", "-screen", "0", "800x600x24"};
      std::vector<char*> line;
      for (std::string& word : words) {
        line.push_back(word.data());
      }
      line.push_back(nullptr);
      if (posix_spawnp(&server_, "Xvfb", nullptr, nullptr, line.data(), environ) != 0) {
        return;
      }
      for (int waited = 0; waited < 100 && !fs::exists(socket); ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      if (fs::exists(socket)) {
        name_ = display;
      }
    }
  }
  ~virtual_display() {
    if (server_ > 0) {
      kill(server_, SIGTERM);
      waitpid(server_, nullptr, 0);
    }
  }
  virtual_display(const virtual_display&) = delete;
  virtual_display& operator=(const virtual_display&) = delete;
  const std::string& name() const { return name_; }

 private:
  pid_t server_ = -1;
  std::string name_;
};

command_result run_box_reader(const virtual_display& display, const fs::path& packed, const std::string& handles,
                              const fs::path& directory) {
  return run_command({"env", "-C", directory.string(), FELDRO_WINE_RUN, windows_build_file("bin/box_reader.exe").string(),
                      "Q:\\nowhere", handles, windows_path(packed)},
                     {"WINEPREFIX=" + windows_build_file("wineprefix").string(), "WINEDEBUG=-all",
                      "WINEDLLOVERRIDES=mscoree,mshtml=", "DISPLAY=" + display.name()});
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
