#include "packer/archive/glob_match.h"

#include <optional>

namespace {

// One code point and where the next begins; bytes that are not UTF-8 are
// taken one by one, so any text can be matched.
struct code_point {
  char32_t value;
  size_t next;
};

code_point decode(std::string_view text, size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3
                                      : (lead & 0xF8) == 0xF0     ? 4
                                                                  : 0;
  if (length <= 1 || at + length > text.size()) {
    return {lead, at + 1};
  }
  char32_t value = lead & (0x7F >> length);
  for (size_t index = 1; index < length; ++index) {
    const auto next = static_cast<unsigned char>(text[at + index]);
    if ((next & 0xC0) != 0x80) {
      return {lead, at + 1};
    }
    value = value << 6 | (next & 0x3F);
  }
  return {value, at + length};
}

bool in_class(std::string_view name, char32_t value) {
  if (value > 0x7F) {
    return false;
  }
  const int c = static_cast<int>(value);
  const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  const bool digit = c >= '0' && c <= '9';
  if (name == "alpha") return alpha;
  if (name == "digit") return digit;
  if (name == "alnum") return alpha || digit;
  if (name == "upper") return c >= 'A' && c <= 'Z';
  if (name == "lower") return c >= 'a' && c <= 'z';
  if (name == "space") return c == ' ' || (c >= '\t' && c <= '\r');
  if (name == "blank") return c == ' ' || c == '\t';
  if (name == "punct") return c > ' ' && c < 0x7F && !alpha && !digit;
  if (name == "xdigit") return digit || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  if (name == "cntrl") return c < ' ' || c == 0x7F;
  if (name == "print") return c >= ' ' && c < 0x7F;
  if (name == "graph") return c > ' ' && c < 0x7F;
  return false;
}

// A bracket expression at `at` (just past "["): whether it holds `value`,
// and where the pattern goes on. Nothing when it has no closing "]", and the
// "[" is then an ordinary character.
struct bracket_result {
  bool matched;
  size_t next;
};

std::optional<bracket_result> match_bracket(std::string_view pattern, size_t at, char32_t value) {
  bool negated = false;
  if (at < pattern.size() && (pattern[at] == '!' || pattern[at] == '^')) {
    negated = true;
    ++at;
  }
  bool matched = false;
  for (bool first = true;; first = false) {
    if (at >= pattern.size()) {
      return std::nullopt;
    }
    if (pattern[at] == ']' && !first) {
      return bracket_result{matched != negated, at + 1};
    }
    if (pattern.substr(at, 2) == "[:") {
      const size_t end = pattern.find(":]", at + 2);
      if (end != std::string_view::npos) {
        matched = matched || in_class(pattern.substr(at + 2, end - at - 2), value);
        at = end + 2;
        continue;
      }
    }
    if (pattern[at] == '\\' && at + 1 < pattern.size()) {
      ++at;
    }
    const code_point low = decode(pattern, at);
    at = low.next;
    char32_t high = low.value;
    if (at + 1 < pattern.size() && pattern[at] == '-' && pattern[at + 1] != ']') {
      ++at;
      if (pattern[at] == '\\' && at + 1 < pattern.size()) {
        ++at;
      }
      const code_point end = decode(pattern, at);
      at = end.next;
      high = end.value;
    }
    matched = matched || (value >= low.value && value <= high);
  }
}

}  // namespace

// Levels are held apart by "/", which only a "/" of the pattern matches, so
// each "*" stays within its level: on a mismatch the last "*" takes one more
// character, and when that would be a "/" nothing can match.
bool glob_matches(std::string_view pattern, std::string_view subject) {
  size_t p = 0;
  size_t s = 0;
  std::optional<size_t> star_pattern;  // just past the last "*"
  size_t star_subject = 0;             // where that "*" would take its next character
  const auto leading = [&](size_t at) { return at == 0 || subject[at - 1] == '/'; };
  for (;;) {
    if (p < pattern.size() && pattern[p] == '*') {
      if (s < subject.size() && subject[s] == '.' && leading(s)) {
        return false;
      }
      while (p < pattern.size() && pattern[p] == '*') {
        ++p;
      }
      star_pattern = p;
      star_subject = s;
      continue;
    }
    if (s == subject.size() && p == pattern.size()) {
      return true;
    }
    bool step = false;
    size_t next_p = p;
    size_t next_s = s;
    if (p < pattern.size() && s < subject.size()) {
      const code_point got = decode(subject, s);
      next_s = got.next;
      const bool wild_allowed = got.value != '/' && !(got.value == '.' && leading(s));
      const std::optional<bracket_result> bracket =
          pattern[p] == '[' ? match_bracket(pattern, p + 1, got.value) : std::nullopt;
      if (pattern[p] == '?') {
        step = wild_allowed;
        next_p = p + 1;
      } else if (bracket) {
        step = wild_allowed && bracket->matched;
        next_p = bracket->next;
      } else {
        size_t literal = p;
        if (pattern[literal] == '\\') {
          // A "\" that ends the pattern quotes nothing and matches nothing.
          if (++literal == pattern.size()) {
            return false;
          }
        }
        const code_point want = decode(pattern, literal);
        step = want.value == got.value;
        next_p = want.next;
      }
    }
    if (step) {
      p = next_p;
      s = next_s;
      continue;
    }
    if (!star_pattern || star_subject >= subject.size() || subject[star_subject] == '/') {
      return false;
    }
    star_subject = decode(subject, star_subject).next;
    p = *star_pattern;
    s = star_subject;
  }
}
