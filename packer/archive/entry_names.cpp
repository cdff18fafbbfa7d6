/*
 * Tests a name by its length, then its characters, then the shape of its path, and words the first
 * problem found so that it can follow "cannot pack ...:" in a message.
 */
#include "packer/archive/entry_names.h"

#include "attached/entry_name.h"

namespace {

// Windows refuses these in file names.
constexpr std::u16string_view forbidden_characters = u"<>\"|?*";

}  // namespace

std::optional<std::string> entry_name_problem(std::u16string_view name) {
  if (name.empty()) {
    return "it is empty";
  }
  // Counts UTF-16 units, so a character outside the Basic Multilingual Plane takes two.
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
  // The view need not end in a null, so a terminated copy is passed. A null inside the name would
  // cut it short, but the loop above has refused it as a control character.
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
