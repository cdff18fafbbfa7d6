#pragma once
#include <string>

// Linux's own commands, run from the Windows side under Wine, for what the
// Windows calls cannot do there.

// Paths are Windows paths on any of Wine's drives (drive Z: is its view of
// the root directory).

// A Linux symbolic link `link` to `target`, made by Linux's own ln: under
// Wine the Windows calls make none.
void make_linux_link(const std::wstring& target, const std::wstring& link);

// Removes `path` and everything in it with Linux's own rm, which never
// follows a link: for what the Windows calls cannot remove under Wine (a
// Linux link, a file a leftover process still holds).
void remove_with_linux_rm(const std::wstring& path);

// Why a test that needs Linux's shell is skipped where there is none (on
// Windows itself).
inline constexpr char no_linux_shell[] = "makes its tree with Linux's shell, which only a run under Wine has";

// Runs `script` with Linux's /bin/sh in `directory`: for trees the Windows calls cannot make under Wine
// (deeper than its 4,096-byte paths) or make only slowly (many thousand
// entries). Throws when it fails.
void run_linux_shell(const std::wstring& directory, const std::wstring& script);

// The same path on drive Z:, for a path on another of Wine's drives (such
// as C:, the prefix's own folder): Wine's wine_get_unix_file_name gives
// where it lies.
std::wstring on_drive_z(const std::wstring& path);

// Starts the host build's link_swapper (tests/attack), which waits for an
// entry named PREFIX* in `watched` (and for `inner` inside it, unless
// empty), copies `plant` (unless empty) to `target`\<entry>, and re-points
// the Linux link `link` at `target` in one step; with an empty `link`, it
// renames `watched` to `watched`.moved and `target` to `watched` instead.
// Returns once it watches. Throws when the helper is not there (a Windows
// build of its own, or Windows itself).
class link_swapper {
 public:
  link_swapper(const std::wstring& signals, const std::wstring& watched, const std::wstring& prefix,
               const std::wstring& inner, const std::wstring& plant, const std::wstring& link,
               const std::wstring& target);
  // Whether it re-pointed the link, waiting up to a minute; the entry's
  // name in `entry`.
  bool swapped(std::wstring& entry);

  static bool available();

 private:
  std::wstring done_;
};
