#pragma once
#include <windows.h>

#include "handles/verbatim_path.h"

// Room for a program path as it is handed to CreateProcessW.
using application_path = wchar_t[verbatim_path_capacity];

// The child's program path as it is handed to CreateProcessW. A path of
// MAX_PATH units or more is given in its verbatim form, "\\?\" (or
// "\\?\UNC\") before the full path, made in `verbatim`: CreateProcessW
// takes longer paths only so, and Wine's, given one without, faults inside
// the call. Shorter paths, and a long one that cannot be made verbatim, are
// handed over unchanged.
const wchar_t* child_application_name(const wchar_t* child_path, application_path& verbatim);

// The path of the entry `program` of the held directory `folder`, made in
// `verbatim` (and, shorter, in `plain`) from the folder's final path as the
// system resolves it now (no junction or link on the way) and handed over
// as above: plain when shorter than MAX_PATH, verbatim otherwise. When the
// system gives no final path (Wine gives none of MAX_PATH units or more),
// `shown_path`, the path the run named it by, handed over as above.
const wchar_t* held_program_path(HANDLE folder, const wchar_t* program, const wchar_t* shown_path,
                                 application_path& verbatim, application_path& plain);
