/*
 * Checks the rules for entry names on plain strings, without touching files. A table drives
 * entry_name_fault_of and is_safe_entry_name, which must agree on every name; entry_name_problem
 * must then refuse some of the same names and also ones that are too long or hold characters
 * Windows does not store. The last test checks that windows_name_key gives equal keys to names
 * that differ only in letter case.
 */
#include <gtest/gtest.h>

#include <string>

#include "attached/entry_name.h"
#include "packer/archive/entry_names.h"

namespace {

struct name_case {
  std::u16string name;
  entry_name_fault fault;
};

// The rules the launcher and the packer share, on the packer's side.
TEST(EntryName, RefusesWhatWouldNotBeAPlainFileInsideTheTarget) {
  // Many cases sit next to a limit: COM10 and LPT0 pass while com1 and LPT9.log do not, and
  // superscript digits count as digits. A device is recognised by the part before the first dot,
  // without trailing spaces, so "Con.tar.gz" and "NUL .txt" are refused. Where several faults
  // apply, one is reported: a leading separator wins over the colon in \\?\C:\evil.
  const name_case cases[] = {
      {u"a.txt", entry_name_fault::none},
      {u"lib\\pkg\\m.dll", entry_name_fault::none},
      {u".hidden", entry_name_fault::none},
      {u"a..b", entry_name_fault::none},
      {u"console.txt", entry_name_fault::none},
      {u"COM10", entry_name_fault::none},
      {u"LPT0", entry_name_fault::none},
      {u"nul_file", entry_name_fault::none},
      {u"a b", entry_name_fault::none},
      {u"\u4e2d\u6587\\\U0001F600", entry_name_fault::none},
      {u"\\evil", entry_name_fault::rooted},
      {u"/evil", entry_name_fault::rooted},
      {u"\\\\?\\C:\\evil", entry_name_fault::rooted},
      {u"\\\\server\\share", entry_name_fault::rooted},
      {u"C:evil", entry_name_fault::colon},
      {u"a\\C:\\evil", entry_name_fault::colon},
      {u"file:stream", entry_name_fault::colon},
      {u"", entry_name_fault::empty_component},
      {u"a\\\\b", entry_name_fault::empty_component},
      {u"a//b", entry_name_fault::empty_component},
      {u"a\\", entry_name_fault::empty_component},
      {u".", entry_name_fault::dot_or_space_at_end},
      {u"..", entry_name_fault::dot_or_space_at_end},
      {u"a\\..\\..\\evil", entry_name_fault::dot_or_space_at_end},
      {u"a/../evil", entry_name_fault::dot_or_space_at_end},
      {u"...", entry_name_fault::dot_or_space_at_end},
      {u".. \\evil", entry_name_fault::dot_or_space_at_end},
      {u"name.", entry_name_fault::dot_or_space_at_end},
      {u"name ", entry_name_fault::dot_or_space_at_end},
      {u"CON", entry_name_fault::device_name},
      {u"con.txt", entry_name_fault::device_name},
      {u"Con.tar.gz", entry_name_fault::device_name},
      {u"NUL .txt", entry_name_fault::device_name},
      {u"sub\\prn", entry_name_fault::device_name},
      {u"aux\\x", entry_name_fault::device_name},
      {u"com1", entry_name_fault::device_name},
      {u"LPT9.log", entry_name_fault::device_name},
      {u"com\u00b9", entry_name_fault::device_name},
      {u"LPT\u00b3.txt", entry_name_fault::device_name},
      {u"CONIN$", entry_name_fault::device_name},
      {u"conout$.x", entry_name_fault::device_name},
  };
  for (const name_case& test : cases) {
    // PrintToString is needed for the message, as a std::u16string cannot be written to a narrow
    // stream directly.
    EXPECT_EQ(entry_name_fault_of(test.name.c_str()), test.fault) << testing::PrintToString(test.name);
    EXPECT_EQ(is_safe_entry_name(test.name.c_str()), test.fault == entry_name_fault::none);
  }
}

TEST(EntryName, PackerAlsoRefusesWhatWindowsCannotStore) {
  EXPECT_EQ(entry_name_problem(u"ok\\name.txt"), std::nullopt);
  // The limit itself is allowed; the loop below starts with one unit more, which is not.
  EXPECT_EQ(entry_name_problem(std::u16string(longest_entry_name, u'a')), std::nullopt);
  // Each element is spelled as a std::u16string because a braced list in a range-for must have one
  // type. The last two names break the shared rules, which must hold here too.
  for (const std::u16string& name :
       {std::u16string(longest_entry_name + 1, u'a'), std::u16string(u"a|b"), std::u16string(u"what?"),
        std::u16string(u"a*"), std::u16string(u"<x>"), std::u16string(u"say\"hi\""), std::u16string(u"tab\there"),
        std::u16string(u"..\\up"), std::u16string(u"NUL")}) {
    EXPECT_NE(entry_name_problem(name), std::nullopt) << testing::PrintToString(name);
  }
}

TEST(EntryName, WindowsComparesNamesWithoutLetterCase) {
  EXPECT_EQ(windows_name_key(u"Lib\\README.txt"), windows_name_key(u"lib\\readme.TXT"));
  // Letter case is folded beyond ASCII, here for accented Latin and below for Cyrillic letters.
  EXPECT_EQ(windows_name_key(u"\u00e9t\u00e9"), windows_name_key(u"\u00c9T\u00c9"));
  EXPECT_EQ(windows_name_key(u"\u0436"), windows_name_key(u"\u0416"));
  EXPECT_NE(windows_name_key(u"a.txt"), windows_name_key(u"b.txt"));
  // Folding must not drop accents: e and é remain different names.
  EXPECT_NE(windows_name_key(u"e"), windows_name_key(u"\u00e9"));
}

}  // namespace
