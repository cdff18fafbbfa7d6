#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "tests/host/support/packer_run.h"
#include "tests/host/support/temporary_tree.h"

// An application folder as the tests pack it: a program that passes the
// packer's check, a data file, and an output folder beside them.
struct application {
  application();

  temporary_tree tree;
  std::filesystem::path folder;
  std::filesystem::path program;
  std::filesystem::path data;
  std::filesystem::path output;

  std::vector<std::string> pack_with(const std::filesystem::path& main, const std::filesystem::path& out) const;
  std::vector<std::string> pack_arguments() const { return pack_with(program, output); }
};

// One line on standard error that says what is wrong (holding `reason`),
// nothing on standard output but, for a command asked for --json, the same
// as a JSON object, and the failure status.
void expect_one_error_line(const command_result& result, const std::string& reason);
