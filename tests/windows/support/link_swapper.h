#pragma once
#include <string>

// A same-user attacker that watches for an entry named PREFIX* in `watched`
// (and for `inner` inside it, unless empty), copies the tree `plant` (unless
// empty) to `target`\<entry>, and re-points the link `link` at `target` in
// one step; with an empty `link`, it renames `watched` to `watched`.moved
// and `target` to `watched` instead. Under Wine the host build's helper
// (tests/attack) does it, from Linux; on Windows a thread of the test's
// own, which re-points a junction. Returns once it watches.
class link_swapper {
 public:
  link_swapper(const std::wstring& signals, const std::wstring& watched, const std::wstring& prefix,
               const std::wstring& inner, const std::wstring& plant, const std::wstring& link,
               const std::wstring& target);
  // Whether it re-pointed the link (or swapped the folders), waiting up to a
  // minute; the entry's name in `entry`.
  bool swapped(std::wstring& entry);

  // Whether there is one here: under Wine the helper must have been built
  // (a Windows build of its own has none).
  static bool available();

 private:
  std::wstring done_;
};
