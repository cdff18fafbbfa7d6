/*
 * Builds a path of an exact length by adding components below the base and creating each level
 * before the next; a length with no room for a backslash and one unit throws.
 */
#include "tests/windows/support/long_paths.h"

#include <windows.h>

#include <stdexcept>

namespace {

constexpr size_t longest_component = 200;

}  // namespace

std::wstring make_directory_of_length(const std::wstring& base, size_t length) {
  if (length < base.size() + 2) {
    throw std::runtime_error("a directory shorter than its base");
  }
  std::wstring path = base;
  size_t left = length - base.size();
  while (left > 0) {
    // Each component costs its units and a backslash; the last takes the rest.
    size_t component = left - 1;
    if (component > longest_component) {
      // With 202 units left, taking 200 would leave one unit for a bare backslash, so it takes 100
      // and then 100.
      component = left - 1 - longest_component < 2 ? longest_component / 2 : longest_component;
    }
    path += L"\\" + std::wstring(component, L'p');
    left -= component + 1;
    if (!CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      throw std::runtime_error("cannot make a directory of " + std::to_string(path.size()) + " units");
    }
  }
  return path;
}
