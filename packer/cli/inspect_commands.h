#pragma once
#include <span>
#include <string>

// The commands that read a packed executable on the host, without running
// it. Each takes the arguments after its name, writes its report to standard
// output and throws a packer_error (a usage_error for a bad command line).
// Each has its usage line and, beside its option table, its help.
void list_command(std::span<const std::string> arguments);
void extract_command(std::span<const std::string> arguments);
void info_command(std::span<const std::string> arguments);

extern const char list_usage[];
extern const char list_help[];
extern const char extract_usage[];
extern const char extract_help[];
extern const char info_usage[];
extern const char info_help[];
