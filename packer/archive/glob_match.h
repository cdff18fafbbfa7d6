#pragma once
#include <string_view>

// Whether `subject` matches the shell pattern `pattern`, both UTF-8, as the
// C library's fnmatch does with FNM_PATHNAME and FNM_PERIOD: "*" and "?"
// and brackets ("[a-z]", "[!.]", "[[:digit:]]") never match "/" or a "."
// that begins a level; "\" takes the next character as it is (a "/" so
// taken still separates levels). Characters are code points, not bytes. Written here because Windows has no fnmatch,
// and --exclude must leave out the same files on every host.
bool glob_matches(std::string_view pattern, std::string_view subject);
