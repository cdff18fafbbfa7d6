#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The --exclude patterns of one pack, taken as users write them: names
// compared as Windows compares them (without regard to letter case), "\"
// between levels as well as "/" (never a quote: no name Windows can store
// needs one), a leading "./" and a trailing "/" ignored, and "**" as a
// whole level for any number of levels, none included. A pattern without a
// level separator is matched against each level's name, so "*.pdb" leaves
// out such files at any depth and "tests" a whole folder; one with a
// separator against the path from the top, level by level ("docs/*.md").
// Within a level the shell's wildcards apply as glob_matches has them.
class exclude_patterns {
 public:
  explicit exclude_patterns(const std::vector<std::string>& patterns);

  // Whether `relative`, a path below the input directory, is left out; the
  // first pattern that leaves it out is noted as used.
  bool leaves_out(const std::filesystem::path& relative);

  // The pattern, as given, that would leave `relative` out, nothing noted;
  // nothing when none would.
  std::optional<std::string> pattern_leaving_out(const std::filesystem::path& relative) const;

  // The patterns, as given, that have left nothing out so far.
  std::vector<std::string> unused() const;

 private:
  struct pattern {
    std::string given;
    std::vector<std::string> levels;  // folded as names are
    bool from_top;
    bool used = false;
  };
  // The index of the first pattern that leaves `relative` out, or the count.
  size_t first_match(const std::filesystem::path& relative) const;

  std::vector<pattern> patterns_;
};
