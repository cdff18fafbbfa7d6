#include "tests/host/support/packer_run.h"

#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace {

std::string read_all(int descriptor) {
  std::string text;
  char buffer[65536];
  for (ssize_t count; (count = read(descriptor, buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<size_t>(count));
  }
  close(descriptor);
  return text;
}

}  // namespace

command_result run_command(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string entry = *variable;
    bool replaced = false;
    for (const std::string& override : environment) {
      const size_t name_end = override.find('=');
      replaced = replaced || entry.compare(0, name_end + 1, override, 0, name_end + 1) == 0;
    }
    if (!replaced) {
      envp.push_back(*variable);
    }
  }
  for (const std::string& variable : environment) {
    envp.push_back(const_cast<char*>(variable.c_str()));
  }
  envp.push_back(nullptr);

  // Close-on-exec: only the copies on 1 and 2 reach the child. A stray
  // write end would be inherited by everything it starts, Wine's
  // long-lived server included, and the reads below would wait for it.
  int output[2];
  int error[2];
  if (pipe2(output, O_CLOEXEC) != 0 || pipe2(error, O_CLOEXEC) != 0) {
    throw std::runtime_error("cannot make pipes");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, error[1], STDERR_FILENO);
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(output[1]);
  close(error[1]);
  if (spawned != 0) {
    close(output[0]);
    close(error[0]);
    throw std::runtime_error("cannot start " + arguments[0]);
  }
  command_result result;
  std::thread error_reader([&] { result.error = read_all(error[0]); });
  result.output = read_all(output[0]);
  error_reader.join();
  int status = 0;
  waitpid(child, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

command_result run_packer(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
  std::vector<std::string> line = {FELDRO_PACKER};
  line.insert(line.end(), arguments.begin(), arguments.end());
  return run_command(line, environment);
}

std::filesystem::path windows_build_file(const std::string& relative) {
  return std::filesystem::path(FELDRO_WINDOWS_BUILD) / relative;
}

namespace {

// wine-run's retry is this runner's own, so that a run made again is
// returned alone, without what the lost one wrote.
std::vector<std::string> wine_environment() {
  return {"WINEPREFIX=" + windows_build_file("wineprefix").string(), "WINEDEBUG=-all",
          "WINEDLLOVERRIDES=mscoree,mshtml=", "LC_ALL=C.UTF-8", "FELDRO_WINE_RUN_ONCE=1"};
}

// Debian's Wine now and then loses a process at its very end, after the
// program has finished: status 127 with ld.so's assertion. That alone is
// Wine's, and the run is made once more, with a line on this process's
// standard error that scripts/run-tests counts. 127 is also what a command
// that cannot start gives: without the assertion it is not run again.
bool lost_by_wine(const command_result& result, const std::string& written) {
  return result.status == 127 && written.find("Inconsistency detected by ld.so: dl-fini.c") != std::string::npos;
}

template <typename Run>
command_result once_more_if_lost(Run run, bool on_terminal) {
  command_result result = run();
  if (lost_by_wine(result, on_terminal ? result.output : result.error)) {
    std::fputs("packer_run: Wine lost the process at its end (status 127, ld.so's dl-fini.c assertion); "
               "running it once more\n",
               stderr);
    result = run();
  }
  return result;
}

std::vector<std::string> wine_line(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                   const std::filesystem::path& directory) {
  std::vector<std::string> line = {"env", "-C", directory.string(), FELDRO_WINE_RUN, program.string()};
  line.insert(line.end(), arguments.begin(), arguments.end());
  return line;
}

}  // namespace

command_result run_under_wine(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                              const std::filesystem::path& directory, const std::vector<std::string>& environment) {
  std::vector<std::string> variables = wine_environment();
  variables.insert(variables.end(), environment.begin(), environment.end());
  return once_more_if_lost([&] { return run_command(wine_line(program, arguments, directory), variables); }, false);
}

command_result run_windows_packer(const std::vector<std::string>& arguments, const std::filesystem::path& directory) {
  return run_under_wine(windows_build_file("bin/feldro-onefile.exe"), arguments, directory);
}

std::string windows_path(const std::filesystem::path& path) {
  std::string text = "Z:" + std::filesystem::absolute(path).string();
  for (char& unit : text) {
    unit = unit == '/' ? '\\' : unit;
  }
  return text;
}

namespace {

// Runs the program of `line` with its standard streams on a new terminal.
command_result run_on_terminal(const std::vector<std::string>& line, const std::vector<std::string>& environment) {
  std::vector<char*> argv;
  for (const std::string& argument : line) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  int terminal = -1;
  const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (child < 0) {
    throw std::runtime_error("cannot open a terminal");
  }
  if (child == 0) {
    for (const std::string& variable : environment) {
      putenv(const_cast<char*>(variable.c_str()));
    }
    execvp(argv[0], argv.data());
    _exit(127);
  }
  command_result result;
  char buffer[4096];
  // Reading the terminal fails with EIO once the program has closed it.
  for (ssize_t count; (count = read(terminal, buffer, sizeof buffer)) > 0;) {
    result.output.append(buffer, static_cast<size_t>(count));
  }
  close(terminal);
  int status = 0;
  waitpid(child, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace

command_result run_packer_on_terminal(const std::vector<std::string>& arguments) {
  std::vector<std::string> line = {FELDRO_PACKER};
  line.insert(line.end(), arguments.begin(), arguments.end());
  return run_on_terminal(line, {});
}

command_result run_windows_packer_on_terminal(const std::vector<std::string>& arguments,
                                              const std::filesystem::path& directory) {
  return once_more_if_lost(
      [&] {
        return run_on_terminal(wine_line(windows_build_file("bin/feldro-onefile.exe"), arguments, directory),
                               wine_environment());
      },
      true);
}
