#include "packer/archive/entry_names.h"

#include <locale.h>
#include <wctype.h>

#include "attached/entry_name.h"

namespace {

// Windows refuses these in file names.
constexpr std::u16string_view forbidden_characters = u"<>\"|?*";

locale_t unicode_locale() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return locale;
}

}  // namespace

std::optional<std::string> entry_name_problem(std::u16string_view name) {
  if (name.empty()) {
    return "it is empty";
  }
  if (name.size() > longest_entry_name) {
    return "it is " + std::to_string(name.size()) + " UTF-16 units long; at most " +
           std::to_string(longest_entry_name) + " fit";
  }
  for (char16_t unit : name) {
    if (unit < 0x20) {
      return "it holds a control character";
    }
    if (forbidden_characters.find(unit) != std::u16string_view::npos) {
      return "it holds a character that Windows does not allow in file names (< > \" | ? *)";
    }
  }
  const std::u16string terminated(name);
  switch (entry_name_fault_of(terminated.c_str())) {
    case entry_name_fault::none: return std::nullopt;
    case entry_name_fault::rooted: return "it is an absolute path";
    case entry_name_fault::colon: return "it holds a \":\" (a drive or a data stream)";
    case entry_name_fault::empty_component: return "it has an empty path component";
    case entry_name_fault::dot_or_space_at_end:
      return "a path component ends in \".\" or a space (such as \".\" or \"..\"), which Windows drops";
    case entry_name_fault::device_name: return "a path component is a Windows device name (such as CON or NUL)";
  }
  return std::nullopt;
}

// NTFS compares names through its upper-case table, which maps single
// characters of the Basic Multilingual Plane; C.UTF-8 gives the same simple
// mappings.
std::u16string windows_name_key(std::u16string_view name) {
  std::u16string key(name);
  const locale_t locale = unicode_locale();
  for (char16_t& unit : key) {
    const bool surrogate = unit >= 0xD800 && unit <= 0xDFFF;
    if (surrogate) {
      continue;
    }
    if (locale != static_cast<locale_t>(nullptr)) {
      const wint_t upper = towupper_l(unit, locale);
      if (upper <= 0xFFFF) {
        unit = static_cast<char16_t>(upper);
      }
    } else if (unit >= u'a' && unit <= u'z') {
      unit = static_cast<char16_t>(unit - u'a' + u'A');
    }
  }
  return key;
}
