#pragma once

// The child's program path as it is handed to CreateProcessW. A path of
// MAX_PATH units or more is given in its verbatim form, "\\?\" (or
// "\\?\UNC\") before the full path: CreateProcessW takes longer paths only so,
// and Wine's, given one without, faults inside the call. Shorter paths, and
// a long one that cannot be made verbatim, are handed over unchanged.
const wchar_t* child_application_name(const wchar_t* child_path);
