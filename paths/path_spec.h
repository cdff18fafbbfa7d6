#pragma once
#include <cstddef>

// Path specs: templates such as "{TEMP}\onefile_{PID}_{TIME}" whose variables
// in braces stand for values known only at run time. Names are matched
// ignoring the case of A-Z: TEMP, PROGRAM, PROGRAM_BASE, PID, HOME, CACHE_DIR,
// COMPANY, PRODUCT, VERSION, TIME.

inline constexpr wchar_t target_directory_spec[] = L"{TEMP}\\onefile_{PID}_{TIME}";
inline constexpr wchar_t home_directory_spec[] = L"{HOME}";

// Expands `spec` into `output`, a buffer of `capacity` units (terminator
// included), which it empties first. False for an unknown variable, a stray
// "}", a literal that does not fit, a temp or shell folder that cannot be had;
// `output` then holds what was expanded so far. A value that does not fit
// ends the run. After {TEMP}, {HOME} and {CACHE_DIR} the output loses its
// trailing backslashes. A name left open at the end is dropped.
bool expand_path_spec(wchar_t* output, const wchar_t* spec, size_t capacity);
