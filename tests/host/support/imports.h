#pragma once
#include <map>
#include <set>
#include <string>
#include <vector>

// What a PE32+ image imports: the DLLs by name in upper case, each with the
// names of its functions (ordinals as "#N").
std::map<std::string, std::set<std::string>> imports_of(const std::vector<unsigned char>& image);
