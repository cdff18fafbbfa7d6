#pragma once
#include <cstddef>

// Path specs: templates such as "{TEMP}\onefile_{PID}_{TIME}" whose variables
// in braces stand for values known only at run time. Names are matched
// ignoring the case of A-Z: TEMP, PROGRAM, PROGRAM_BASE, PID, HOME, CACHE_DIR,
// COMPANY, PRODUCT, VERSION, TIME.

inline constexpr wchar_t target_directory_spec[] = L"{TEMP}\\onefile_{PID}_{TIME}";
// The name of a per-run directory in the temp folder, as
// target_directory_spec makes it; and what a start of a cached program puts
// after the cache folder's name: a first start's partial directory, the
// directory a heal decodes into before anything reaches the folder, and the
// name a folder taken away from every start has until it is removed. Later
// runs tell a leftover by these.
inline constexpr wchar_t per_run_name_spec[] = L"onefile_{PID}_{TIME}";
inline constexpr wchar_t partial_suffix_spec[] = L".partial-{PID}-{TIME}";
inline constexpr wchar_t healing_suffix_spec[] = L".heal-{PID}-{TIME}";
inline constexpr wchar_t retired_suffix_spec[] = L".old-{PID}-{TIME}";
inline constexpr wchar_t home_directory_spec[] = L"{HOME}";

// Expands `spec` into `output`, a buffer of `capacity` units (terminator
// included), which it empties first. False for an unknown variable, a stray
// "}", a literal that does not fit, a temp or shell folder that cannot be had;
// `output` then holds what was expanded so far. A value that does not fit
// ends the run. After {TEMP}, {HOME} and {CACHE_DIR} the output loses its
// trailing backslashes. A name left open at the end is dropped.
bool expand_path_spec(wchar_t* output, const wchar_t* spec, size_t capacity);
