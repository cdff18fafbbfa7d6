#pragma once
#include <filesystem>
#include <string>
#include <vector>

struct command_result {
  int status = -1;
  std::string output;
  std::string error;
};

// Runs a program with these arguments and extra environment variables,
// and collects what it writes.
command_result run_command(const std::vector<std::string>& arguments,
                           const std::vector<std::string>& environment = {});

// feldro-onefile with these arguments.
command_result run_packer(const std::vector<std::string>& arguments,
                          const std::vector<std::string>& environment = {});

// A Windows program of the Windows build, such as "examples/hello/app/hello.exe".
std::filesystem::path windows_build_file(const std::string& relative);

// Runs a Windows program under Wine, from `directory`, with a UTF-8 locale
// so that Wine hands every character of the arguments on, and these extra
// environment variables. A run that Wine lost at its very end (status 127
// with ld.so's dl-fini.c assertion) is made once more, and only the second
// run's result is returned.
command_result run_under_wine(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                              const std::filesystem::path& directory,
                              const std::vector<std::string>& environment = {});

// feldro-onefile with these arguments, its standard streams on a new
// terminal; what it wrote there.
command_result run_packer_on_terminal(const std::vector<std::string>& arguments);

// The Windows build's feldro-onefile.exe under Wine, from `directory`.
command_result run_windows_packer(const std::vector<std::string>& arguments, const std::filesystem::path& directory);

// The same, its standard streams on a new terminal, which Wine makes a
// console of; what Wine drew on the terminal.
command_result run_windows_packer_on_terminal(const std::vector<std::string>& arguments,
                                              const std::filesystem::path& directory);

// A Linux path as a Windows program under Wine names it: drive Z: is "/".
std::string windows_path(const std::filesystem::path& path);
