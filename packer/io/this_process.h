#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// What the packer is given by the host: its arguments and environment as
// UTF-8 (on Windows from the UTF-16 the system holds, not the ANSI code
// page), and where its own program lies.

// The arguments after the program's name.
std::vector<std::string> command_line_arguments(int argc, char** argv);

// An environment variable's value; nothing when it is not set.
std::optional<std::string> environment_variable(const char* name);

std::filesystem::path own_program_path();
