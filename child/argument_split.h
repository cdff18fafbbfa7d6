#pragma once
#include <cstddef>

// A command line split as the system's CommandLineToArgvW splits it, one
// argument at a time into the caller's buffer, so that the launcher needs
// neither shell32 (nor its load at every start) nor memory of the system's.

// Where argument 1 begins in `line`: past argument 0, which runs to the next
// quote when it begins with one (backslashes are no escapes there) and up
// to the first space or tab otherwise.
const wchar_t* skip_program_name(const wchar_t* line);

// Reads the argument after the blanks at `cursor` into `value` (`capacity`
// units; a value is never longer than its text, so room for the line's
// length always does) and moves `cursor` past it; `raw_begin` is where its
// text begins in the line. False, with `cursor` at the line's end, when no
// argument is left. Outside quotes a space or tab ends the argument; 2n
// backslashes before a quote give n and the quote opens or closes quoting,
// 2n+1 give n and a quote; a quote inside quotes followed by another gives
// one quote and ends the quoting. A value longer than `capacity` ends the
// run.
bool next_argument(const wchar_t*& cursor, wchar_t* value, size_t capacity, const wchar_t*& raw_begin);
