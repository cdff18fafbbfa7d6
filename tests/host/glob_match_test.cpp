#include <fnmatch.h>
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "packer/archive/glob_match.h"

// --exclude once went through the C library's fnmatch; the packer's own
// matcher must agree with it wherever the C locale's bytes and code points
// are the same thing, that is for ASCII.
namespace {

bool c_library_matches(const std::string& pattern, const std::string& subject) {
  return fnmatch(pattern.c_str(), subject.c_str(), FNM_PATHNAME | FNM_PERIOD) == 0;
}

TEST(GlobMatch, AgreesWithTheCLibraryOnHandPickedCases) {
  struct match_case {
    const char* pattern;
    const char* subject;
  };
  const match_case cases[] = {
      {"*.pdb", "app.pdb"},       {"*.pdb", "app.pdb.txt"},   {"*.pdb", ".pdb"},
      {".*", ".hidden"},          {"*", ".hidden"},           {"?hidden", ".hidden"},
      {"[.]hidden", ".hidden"},   {"docs/*.md", "docs/a.md"}, {"docs/*.md", "docs/sub/a.md"},
      {"docs/*", "docs/.git"},    {"*/a", "x/a"},             {"*", "x/a"},
      {"a*b*c", "aXbYc"},         {"a*b*c", "aXbY/c"},        {"a*b*c", "abcbc"},
      {"[a-c]x", "bx"},           {"[!a-c]x", "bx"},          {"[^a-c]x", "dx"},
      {"[]]", "]"},               {"[!]]", "a"},              {"[a-]", "-"},
      {"[", "["},                 {"[abc", "[abc"},           {"\\*", "*"},
      {"\\*", "x"},               {"a\\", "a\\"},             {"[[:digit:]]*", "7up"},
      {"[[:alpha:]]*", "7up"},    {"[[:upper:]][[:lower:]]", "Ab"}, {"**", "abc"},
      {"*?", ""},                 {"", ""},                   {"x?y", "x/y"},
      {"x[/]y", "x/y"},           {"tests", "tests"},         {"test", "tests"},
  };
  for (const match_case& test : cases) {
    EXPECT_EQ(glob_matches(test.pattern, test.subject), c_library_matches(test.pattern, test.subject))
        << "'" << test.pattern << "' on '" << test.subject << "'";
  }
}

// Short random patterns and names over an alphabet that holds every
// character with a meaning. Left out are what the packer's matcher does not
// take: a quoted "/" (the C library has rules of its own for it, such as no
// leading period after it), and the collating symbols "[.x.]" and "[=x=]";
// and "*?", after which the C library still takes a "." for the first of
// its level ("*?[.]" does not match "x.").
TEST(GlobMatch, AgreesWithTheCLibraryOnRandomCases) {
  const std::string pattern_alphabet = "ab.*?[]!-=/\\";
  const std::string subject_alphabet = "ab./-]!*";
  std::mt19937 random(20261217);
  const auto make = [&](const std::string& alphabet, size_t longest) {
    std::string text(random() % (longest + 1), ' ');
    for (char& unit : text) {
      unit = alphabet[random() % alphabet.size()];
    }
    return text;
  };
  int disagreements = 0;
  for (int round = 0; round < 200000 && disagreements < 10; ++round) {
    const std::string pattern = make(pattern_alphabet, 6);
    const std::string subject = make(subject_alphabet, 6);
    if (pattern.find("\\/") != std::string::npos || pattern.find("[.") != std::string::npos ||
        pattern.find("[=") != std::string::npos || pattern.find("*?") != std::string::npos) {
      continue;
    }
    if (glob_matches(pattern, subject) != c_library_matches(pattern, subject)) {
      ADD_FAILURE() << "'" << pattern << "' on '" << subject << "': the C library says "
                    << c_library_matches(pattern, subject);
      ++disagreements;
    }
  }
}

// Where the C locale matched bytes, the packer matches characters.
TEST(GlobMatch, AQuestionMarkIsOneCharacterOfAnyLength) {
  EXPECT_TRUE(glob_matches("gr??e.txt", "gr\xC3\xBC\xC3\x9F" "e.txt"));
  EXPECT_TRUE(glob_matches("[\xC3\xA4-\xC3\xBC]", "\xC3\xB6"));
  EXPECT_FALSE(glob_matches("?", "\xE6\x96\x87\xE4\xBB\xB6"));
  EXPECT_TRUE(glob_matches("??", "\xE6\x96\x87\xE4\xBB\xB6"));
}

// Where the C library errs, after "*?", the packer does not: the "." is
// the second character of its level.
TEST(GlobMatch, AQuestionMarkAfterAStarEndsTheLeadingPeriodRule) {
  EXPECT_TRUE(glob_matches("*?[.]", "x."));
  EXPECT_FALSE(glob_matches("*?[.]", ".."));
}

}  // namespace
