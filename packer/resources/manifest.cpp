/*
 * Writes an application manifest from a template and reads two settings back from one. Reading is
 * a plain text search, not XML parsing: the first tag whose text starts with the element's name
 * counts, and a setting that is not found comes back as an empty string.
 */
#include "packer/resources/manifest.h"

#include <algorithm>
#include <cctype>

namespace {

std::string attribute_after(std::string_view text, std::string_view element, std::string_view attribute) {
  const size_t element_at = text.find("<" + std::string(element));
  if (element_at == std::string_view::npos) {
    return {};
  }
  const size_t element_end = text.find('>', element_at);
  // Without a closing '>' the count runs past the end, and substr cuts it to the rest of the text.
  const std::string_view tag = text.substr(element_at, element_end - element_at);
  const size_t attribute_at = tag.find(" " + std::string(attribute) + "=\"");
  if (attribute_at == std::string_view::npos) {
    return {};
  }
  // The 3 stands for the space, the equals sign and the opening quote: in ' level="asInvoker"' the
  // value starts at 0 + 5 + 3 = 8.
  const size_t value_at = attribute_at + attribute.size() + 3;
  const size_t value_end = tag.find('"', value_at);
  return value_end == std::string_view::npos ? std::string() : std::string(tag.substr(value_at, value_end - value_at));
}

std::string text_of(std::string_view text, std::string_view element) {
  const size_t element_at = text.find("<" + std::string(element));
  if (element_at == std::string_view::npos) {
    return {};
  }
  const size_t content_at = text.find('>', element_at);
  // A search from npos finds nothing, so one test below covers both positions.
  const size_t content_end = text.find('<', content_at);
  if (content_at == std::string_view::npos || content_end == std::string_view::npos) {
    return {};
  }
  return std::string(text.substr(content_at + 1, content_end - content_at - 1));
}

constexpr std::string_view execution_levels[] = {"asInvoker", "highestAvailable", "requireAdministrator"};
constexpr std::string_view level_placeholder = "{LEVEL}";

}  // namespace

std::optional<std::string> execution_level_named(std::string_view level) {
  for (const std::string_view known : execution_levels) {
    // The sizes must match first, as std::equal takes no end for `known`.
    const bool same = level.size() == known.size() &&
                      std::equal(level.begin(), level.end(), known.begin(), [](char left, char right) {
                        return std::tolower(static_cast<unsigned char>(left)) ==
                               std::tolower(static_cast<unsigned char>(right));
                      });
    if (same) {
      // Returns the table's spelling, so "ASINVOKER" gives "asInvoker".
      return std::string(known);
    }
  }
  return std::nullopt;
}

std::string application_manifest(std::string_view level) {
  std::string text(manifest_template);
  // The template must contain the placeholder: without it, find gives npos and replace throws
  // std::out_of_range.
  text.replace(text.find(level_placeholder), level_placeholder.size(), level);
  return text;
}

manifest_settings read_manifest_settings(std::span<const unsigned char> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return {attribute_after(text, "requestedExecutionLevel", "level"), text_of(text, "longPathAware")};
}
