#include "packer/archive/exclude_patterns.h"

#include <string_view>

#include "packer/archive/entry_names.h"
#include "packer/archive/glob_match.h"
#include "packer/io/path_text.h"
#include "packer/io/utf16.h"

namespace {

constexpr std::string_view any_levels = "**";

// A name as Windows compares it; text that is not UTF-8 stays as it is.
std::string folded(std::string_view text) {
  const std::optional<std::u16string> wide = utf8_to_utf16(text);
  return wide ? utf16_to_utf8(windows_name_key(*wide)) : std::string(text);
}

// The pattern's text folded but for the names of character classes
// ("[:digit:]"), which are the matcher's own words.
std::string folded_pattern(std::string_view level) {
  std::string out;
  size_t at = 0;
  while (at < level.size()) {
    const size_t open = level.find("[:", at);
    const size_t close = open == std::string_view::npos ? open : level.find(":]", open + 2);
    if (close == std::string_view::npos) {
      out += folded(level.substr(at));
      break;
    }
    out += folded(level.substr(at, open - at));
    out += level.substr(open, close + 2 - open);
    at = close + 2;
  }
  return out;
}

// The levels of a pattern, split at "/" and "\", with empty levels and a
// "." level at the front dropped. A "\" never quotes: no name Windows can
// store holds "*" or "?", and "[[]" matches a "[".
std::vector<std::string> split_levels(std::string_view text, bool& has_separator) {
  std::vector<std::string> levels(1);
  has_separator = false;
  for (size_t at = 0; at < text.size(); ++at) {
    const char unit = text[at];
    if (unit == '/' || unit == '\\') {
      has_separator = true;
      levels.emplace_back();
    } else {
      levels.back() += unit;
    }
  }
  std::vector<std::string> kept;
  for (const std::string& level : levels) {
    if (!level.empty() && !(level == "." && kept.empty())) {
      kept.push_back(folded_pattern(level));
    }
  }
  return kept;
}

// Whether the pattern's levels from `p` match a start of the path's levels
// from `s`: then everything below that start is left out too.
bool matches_a_start(const std::vector<std::string>& pattern, size_t p, const std::vector<std::string>& path,
                     size_t s) {
  if (p == pattern.size()) {
    return s > 0;
  }
  if (pattern[p] == any_levels) {
    for (size_t skip = s; skip <= path.size(); ++skip) {
      if (matches_a_start(pattern, p + 1, path, skip)) {
        return true;
      }
    }
    return false;
  }
  return s < path.size() && glob_matches(pattern[p], path[s]) && matches_a_start(pattern, p + 1, path, s + 1);
}

bool matches_any_name(const std::string& pattern, const std::vector<std::string>& path) {
  for (const std::string& name : path) {
    if (glob_matches(pattern, name)) {
      return true;
    }
  }
  return false;
}

}  // namespace

exclude_patterns::exclude_patterns(const std::vector<std::string>& patterns) {
  for (const std::string& given : patterns) {
    bool has_separator = false;
    std::vector<std::string> levels = split_levels(given, has_separator);
    patterns_.push_back({given, std::move(levels), has_separator});
  }
}

size_t exclude_patterns::first_match(const std::filesystem::path& relative) const {
  std::vector<std::string> path;
  for (const std::filesystem::path& component : relative) {
    path.push_back(folded(path_text(component)));
  }
  for (size_t index = 0; index < patterns_.size(); ++index) {
    const pattern& candidate = patterns_[index];
    const bool matched = !candidate.levels.empty() &&
                         (candidate.from_top ? matches_a_start(candidate.levels, 0, path, 0)
                                             : matches_any_name(candidate.levels.front(), path));
    if (matched) {
      return index;
    }
  }
  return patterns_.size();
}

bool exclude_patterns::leaves_out(const std::filesystem::path& relative) {
  const size_t found = first_match(relative);
  if (found == patterns_.size()) {
    return false;
  }
  patterns_[found].used = true;
  return true;
}

std::optional<std::string> exclude_patterns::pattern_leaving_out(const std::filesystem::path& relative) const {
  const size_t found = first_match(relative);
  if (found == patterns_.size()) {
    return std::nullopt;
  }
  return patterns_[found].given;
}

std::vector<std::string> exclude_patterns::unused() const {
  std::vector<std::string> names;
  for (const pattern& candidate : patterns_) {
    if (!candidate.used) {
      names.push_back(candidate.given);
    }
  }
  return names;
}
