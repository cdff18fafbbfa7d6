#pragma once
#include <string>
#include <vector>

// Runs a program found on PATH with these arguments (no shell, so nothing in
// them is interpreted) and waits for it. Throws a packer_error that includes
// the program's own output when it cannot be started or does not succeed.
void run_program(const std::vector<std::string>& arguments, const std::string& purpose);
