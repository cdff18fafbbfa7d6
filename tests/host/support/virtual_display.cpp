#include "tests/host/support/virtual_display.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

// Under Wine the screen a program is told of is the size of the display
// its wine server first met; this one is as large as Wine takes a display
// to be when it met none.
virtual_display::virtual_display() {
  for (int number = 90; number < 140 && name_.empty(); ++number) {
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
    if (fs::exists(socket) || fs::exists("/tmp/.X" + std::to_string(number) + "-lock")) {
      continue;
    }
    const std::string display = ":" + std::to_string(number);
    std::vector<std::string> words = {"Xvfb", display, "-nolisten", "tcp", "-screen", "0", "1024x768x24"};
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

virtual_display::~virtual_display() {
  if (server_ > 0) {
    kill(server_, SIGTERM);
    waitpid(server_, nullptr, 0);
  }
}
