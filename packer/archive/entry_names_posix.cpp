#include <locale.h>
#include <wctype.h>

#include "packer/archive/entry_names.h"

namespace {

locale_t unicode_locale() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return locale;
}

}  // namespace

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
