#include "tests/host/support/virtual_display.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

// Under Wine the screen a program is told of is the size of the display
// its wine server first met; this one is as large as Wine takes a display
// to be when it met none. The server picks a free display itself and tells
// its number, so that tests that start at once never share one.
virtual_display::virtual_display() {
  int report[2];
  if (pipe(report) != 0) {
    return;
  }
  const std::string descriptor = std::to_string(report[1]);
  std::vector<std::string> words = {"Xvfb", "-displayfd", descriptor, "-nolisten", "tcp", "-screen", "0",
                                    "1024x768x24"};
  std::vector<char*> line;
  for (std::string& word : words) {
    line.push_back(word.data());
  }
  line.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, report[0]);
  const bool started = posix_spawnp(&server_, "Xvfb", &actions, nullptr, line.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  close(report[1]);
  if (!started) {
    server_ = -1;
    close(report[0]);
    return;
  }
  std::string number;
  char unit = 0;
  while (read(report[0], &unit, 1) == 1 && unit != '\n') {
    number += unit;
  }
  close(report[0]);
  if (!number.empty() && fs::exists("/tmp/.X11-unix/X" + number)) {
    name_ = ":" + number;
  }
}

virtual_display::~virtual_display() {
  if (server_ > 0) {
    kill(server_, SIGTERM);
    waitpid(server_, nullptr, 0);
  }
}
