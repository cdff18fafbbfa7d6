#pragma once
#include <cstddef>

#include "text/bounded_text.h"

inline constexpr size_t child_command_line_capacity = 32768;

// CreateProcessW takes at most 32767 units, its terminator included; a longer
// line loses its end on the way without a word (seen under Wine), so the
// line is built to that bound.
inline constexpr size_t child_command_line_limit = 32767;

// The command line the child is started with; writable, as CreateProcessW
// wants it.
using child_command_line = wchar_t[child_command_line_capacity];

// One more unit than a path buffer: a path that fills this one is longer
// than the command line's argument 0 may be, and the end of one that fits
// is told by its terminator.
inline constexpr size_t own_module_path_capacity = path_capacity + 1;
using own_module_path = wchar_t[own_module_path_capacity];

// Room the building of a line works in: one argument's value as the
// system's splitting gives it, and one with its placeholders filled in.
struct command_line_scratch {
  child_command_line value;
  child_command_line expanded;
};

// Rebuilds the launcher's own command line for the child in `line`: the
// launcher's full path (`launcher_path`) as argument 0, then the fixed
// arguments of its built-in texts as they stand, but for those that hold
// "{dir}" (the folder the files were unpacked to, `folder`) or "{{" (one
// "{"): these are filled in and quoted anew as one argument each; then
// every argument it was given, each quoted only where the system's
// splitting rules need it, one space between them. A line of more than
// 32766 units ends the run; it is never handed over shortened.
void build_child_command_line(child_command_line& line, command_line_scratch& scratch, const wchar_t* launcher_path,
                              const wchar_t* folder);

// The launcher's own executable path in `path`, read there once (empty
// when the system gives none): argument 0 of the child's command line and
// the value of FELDRO_ONEFILE_BINARY.
const wchar_t* get_own_module_path(own_module_path& path);

// Appends one argument at `length` in `line`: unchanged when it holds no
// space, tab, line feed, vertical tab or quote and is not empty, quoted
// otherwise.
void append_child_argument(child_command_line& line, size_t& length, const wchar_t* argument);
