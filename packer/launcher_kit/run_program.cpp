/*
 * Starts a program with posix_spawnp, gathers what it prints on standard output and standard error
 * through one pipe, and turns a non-zero exit or a death by signal into a packer_error carrying
 * that text. The order after the spawn matters: the parent closes its own write end, reads the
 * pipe to its end, and only then waits for the child.
 */
#include "packer/launcher_kit/run_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "packer/io/interruption.h"
#include "packer/packer_error.h"

extern char** environ;

namespace {

class pipe_pair {
 public:
  pipe_pair() {
    // Close-on-exec, so that only the copies on 1 and 2 reach the program.
    if (pipe2(ends_, O_CLOEXEC) != 0) {
      throw_system_error("cannot create a pipe", errno);
    }
  }
  ~pipe_pair() {
    close_read();
    close_write();
  }
  int read_end() const { return ends_[0]; }
  int write_end() const { return ends_[1]; }
  void close_read() { close_end(0); }
  void close_write() { close_end(1); }

 private:
  void close_end(int index) {
    if (ends_[index] >= 0) {
      close(ends_[index]);
      ends_[index] = -1;
    }
  }
  int ends_[2] = {-1, -1};
};

// Ends at end of file, which comes once no process holds the write end open. A read error other
// than EINTR ends it too, with the text gathered so far.
std::string read_all(int descriptor) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t count = read(descriptor, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count <= 0) {
      return text;
    }
    text.append(buffer, static_cast<size_t>(count));
  }
}

}  // namespace

void run_program(const std::vector<std::string>& arguments, const std::string& purpose) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);

  pipe_pair output;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output.write_end(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output.write_end(), STDERR_FILENO);
  pid_t child = 0;
  const int spawn_error = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns its error number instead of setting errno, so that value is the one
  // reported.
  if (spawn_error != 0) {
    throw_system_error("cannot run '" + arguments[0] + "' to " + purpose, spawn_error);
  }
  stop_on_interruption(child);
  // With this copy still open, the read below would never see the end. Reading comes before
  // waitpid because a child blocked on a full pipe could not exit.
  output.close_write();
  const std::string text = read_all(output.read_end());
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  stop_on_interruption(0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string message = "'" + arguments[0] + "' failed to " + purpose;
    if (!text.empty()) {
      message += ":\n" + text;
      while (!message.empty() && message.back() == '\n') {
        message.pop_back();
      }
    }
    throw packer_error(message);
  }
}
