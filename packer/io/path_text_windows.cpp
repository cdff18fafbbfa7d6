/*
 * Converts between UTF-8 text and the UTF-16 units of a Windows path by way of the utf16.h pair.
 */
#include "packer/io/path_text.h"

#include "packer/io/utf16.h"

namespace fs = std::filesystem;

namespace {

std::u16string native_units(const fs::path& path) {
  const std::wstring& native = path.native();
  return std::u16string(native.begin(), native.end());
}

}  // namespace

fs::path path_from_text(std::string_view text) {
  // Ill-formed UTF-8 names no file on Windows; U+FFFD makes that plain.
  const std::u16string wide = utf8_to_utf16(text).value_or(u"\uFFFD");
  return fs::path(std::wstring(wide.begin(), wide.end()));
}

std::string path_text(const fs::path& path) {
  return utf16_to_utf8(native_units(path));
}

bool has_text_form(const fs::path& path) {
  const std::u16string wide = native_units(path);
  // A lone surrogate turns into U+FFFD and comes back as that, so the comparison fails; a name
  // that really holds U+FFFD still compares equal.
  return utf8_to_utf16(utf16_to_utf8(wide)) == wide;
}
