#pragma once
#include <windows.h>

#include "cache/record.h"

// Whether the folder held by `folder` holds exactly what `record` lists:
// each file of its size (of entries with one name, the last, as extraction
// leaves it), in the directories the names need, and nothing else but the
// record itself; no link or other reparse point anywhere. The folder is
// listed through its handle and each directory below opened through the
// handle of the one above, so no name is looked up again. Names compare as
// the launcher compares them: A-Z the same as a-z, "/" the same as "\".
bool folder_holds_record(HANDLE folder, const cache_record_view& record);
