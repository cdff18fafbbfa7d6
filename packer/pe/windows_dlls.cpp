/*
 * Tells whether a DLL name belongs to Windows, by an API set prefix or by a search in the embedded
 * list. Names from the list and the name asked for go through the same lowering, so letter case
 * does not matter.
 */
#include "packer/pe/windows_dlls.h"

#include <algorithm>
#include <string>
#include <vector>

namespace pe {

namespace {

std::string lower_ascii(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char unit) { return unit >= 'A' && unit <= 'Z' ? static_cast<char>(unit - 'A' + 'a') : unit; });
  return lower;
}

const std::vector<std::string>& listed_names() {
  // Parsed and sorted once, on the first call; later calls share the result.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> found;
    const std::span<const unsigned char> list = windows_dll_list();
    const std::string_view text(reinterpret_cast<const char*>(list.data()), list.size());
    for (size_t start = 0; start < text.size();) {
      // A last line without a newline gives npos, which min turns into the end of the text.
      const size_t end = std::min(text.find('\n', start), text.size());
      const std::string_view line = text.substr(start, end - start);
      if (!line.empty() && line.front() != '#') {
        found.push_back(lower_ascii(line));
      }
      start = end + 1;
    }
    // binary_search below needs this order.
    std::sort(found.begin(), found.end());
    return found;
  }();
  return names;
}

}  // namespace

bool is_windows_dll(std::string_view name) {
  const std::string lower = lower_ascii(name);
  if (lower.rfind("api-ms-win-", 0) == 0 || lower.rfind("ext-ms-", 0) == 0) {
    return true;
  }
  return std::binary_search(listed_names().begin(), listed_names().end(), lower);
}

}  // namespace pe
