#include "sweep/leftovers.h"

#include <winternl.h>

#include <cwchar>
#include <initializer_list>

#include "handles/changes.h"
#include "handles/facts.h"
#include "handles/open.h"
#include "handles/remove_tree.h"
#include "handles/tree_walk.h"
#include "paths/base_folders.h"
#include "paths/directories.h"
#include "paths/path_spec.h"
#include "paths/private_security.h"

namespace {

constexpr ACCESS_MASK leftover_access =
    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | READ_CONTROL | DELETE;

// per_run_name_spec is the last level of target_directory_spec.
constexpr bool ends_with(const wchar_t* text, const wchar_t* end) {
  size_t text_length = 0;
  size_t end_length = 0;
  while (text[text_length] != 0) {
    ++text_length;
  }
  while (end[end_length] != 0) {
    ++end_length;
  }
  for (size_t index = 0; index < end_length; ++index) {
    if (text_length < end_length || text[text_length - end_length + index] != end[index]) {
      return false;
    }
  }
  return end_length < text_length && text[text_length - end_length - 1] == L'\\';
}
static_assert(ends_with(target_directory_spec, per_run_name_spec));

// Whether the last `units` units of `name` are what `spec` ("X{PID}Y{TIME}")
// makes, with the process id and the time it holds.
bool matches_spec(const wchar_t* name, size_t units, const wchar_t* spec, DWORD& pid, ULONGLONG& time) {
  const wchar_t* pid_mark = std::wcsstr(spec, L"{PID}");
  const wchar_t* time_mark = std::wcsstr(spec, L"{TIME}");
  const size_t lead = static_cast<size_t>(pid_mark - spec);
  const size_t between = static_cast<size_t>(time_mark - pid_mark) - 5;
  if (units <= lead + between || std::wcsncmp(name, spec, lead) != 0) {
    return false;
  }
  size_t at = lead;
  ULONGLONG values[2] = {};
  for (int field = 0; field < 2; ++field) {
    const size_t start = at;
    while (at < units && name[at] >= L'0' && name[at] <= L'9' && at - start < 20) {
      values[field] = values[field] * 10 + static_cast<ULONGLONG>(name[at] - L'0');
      ++at;
    }
    if (at == start) {
      return false;
    }
    if (field == 0) {
      if (units - at < between || std::wcsncmp(name + at, pid_mark + 5, between) != 0) {
        return false;
      }
      at += between;
    }
  }
  pid = static_cast<DWORD>(values[0]);
  time = values[1];
  return at == units && values[0] <= 0xFFFFFFFFu;
}

// The run a leftover's name tells of: a per-run directory's whole name, or
// the end of a name beside a cache folder.
bool names_a_run(const FILE_DIRECTORY_INFORMATION& entry, bool beside_cache, DWORD& pid, ULONGLONG& time) {
  const size_t units = entry.FileNameLength / sizeof(wchar_t);
  if (!beside_cache) {
    return matches_spec(entry.FileName, units, per_run_name_spec, pid, time);
  }
  for (const wchar_t* spec : {partial_suffix_spec, healing_suffix_spec, retired_suffix_spec}) {
    const wchar_t* mark = std::wcschr(spec + 1, L'{');
    const size_t fixed = static_cast<size_t>(mark - spec);
    for (size_t start = 1; start + fixed < units; ++start) {
      if (std::wcsncmp(entry.FileName + start, spec, fixed) == 0 &&
          matches_spec(entry.FileName + start, units - start, spec, pid, time)) {
        return true;
      }
    }
  }
  return false;
}

// Removes the leftover `entry` of `folder` when everything about it says it
// is a dead run's own; the descriptor is held to `reference`'s.
void remove_if_leftover(HANDLE folder, const FILE_DIRECTORY_INFORMATION& entry, bool beside_cache, HANDLE reference,
                        ULONGLONG deadline) {
  DWORD pid = 0;
  ULONGLONG time = 0;
  if (!is_plain_directory(entry.FileAttributes) || !names_a_run(entry, beside_cache, pid, time) ||
      !launcher_has_ended(pid, time)) {
    return;
  }
  // A live run holds its directory without sharing deletion: this open fails.
  const HANDLE leftover = open_listed_entry(folder, entry, leftover_access, FILE_DIRECTORY_FILE);
  if (leftover == nullptr) {
    return;
  }
  // One walk, bounded by the deadline, both looks for links and removes:
  // a tree larger than one sweep's share goes over several runs.
  if (is_plain_directory(handle_attributes(leftover)) && has_same_descriptor(leftover, reference) &&
      remove_tree_contents(leftover, {deadline, true})) {
    set_deletion_mark(leftover, true);
  }
  CloseHandle(leftover);
}

struct folder_sweep {
  bool beside_cache;
  HANDLE reference;
  ULONGLONG deadline;
};

walk_step sweep_entry(void* context, const walk_entry& entry) {
  const folder_sweep& sweep = *static_cast<const folder_sweep*>(context);
  if (GetTickCount64() > sweep.deadline) {
    return walk_step::stop;
  }
  remove_if_leftover(entry.parent, entry.listed, sweep.beside_cache, sweep.reference, sweep.deadline);
  return walk_step::next;
}

void sweep_folder(HANDLE folder, bool beside_cache, ULONGLONG deadline) {
  // What the descriptors are held to; its name is no leftover's.
  const HANDLE reference = make_reference_directory(folder, beside_cache ? L".sweep-" : L"onefile-sweep-");
  if (reference == nullptr) {
    return;
  }
  folder_sweep sweep = {beside_cache, reference, deadline};
  walk_tree(folder, {sweep_entry, nullptr, nullptr, &sweep, FILE_TRAVERSE});
  CloseHandle(reference);
}

DWORD WINAPI sweep_in_the_background(void* context) {
  const leftover_sweep& sweep = *static_cast<const leftover_sweep*>(context);
  sweep_leftovers(sweep.places, sweep.deadline_tick);
  return 0;
}

ULONGLONG as_ticks(const FILETIME& time) {
  return static_cast<ULONGLONG>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
}

}  // namespace

bool launcher_has_ended(DWORD pid, ULONGLONG time) {
  const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) {
    return GetLastError() == ERROR_INVALID_PARAMETER;  // no process of that id
  }
  FILETIME created, exited, kernel, user;
  DWORD code = 0;
  const bool ended = (GetProcessTimes(process, &created, &exited, &kernel, &user) && as_ticks(created) > time) ||
                     (GetExitCodeProcess(process, &code) && code != STILL_ACTIVE);
  CloseHandle(process);
  return ended;
}

void sweep_leftovers(const leftover_places& places, ULONGLONG deadline_tick) {
  HANDLE temp = places.temp_folder;
  if (temp == nullptr && places.temp_path != nullptr) {
    temp_base chosen;
    open_temp_base(places.temp_path, process_is_elevated(), keeps_security_descriptors, chosen, false);
    temp = chosen.folder;
  }
  if (temp != nullptr) {
    sweep_folder(temp, false, deadline_tick);
  }
  if (temp != nullptr && temp != places.temp_folder) {
    CloseHandle(temp);
  }
  if (places.cache_parent != nullptr) {
    sweep_folder(places.cache_parent, true, deadline_tick);
  }
  if (places.then != nullptr) {
    places.then(places.then_context, deadline_tick);
  }
}

void start_leftover_sweep(void* context, HANDLE, DWORD) {
  leftover_sweep& sweep = *static_cast<leftover_sweep*>(context);
  sweep.deadline_tick = GetTickCount64() + sweep_budget_ms;
  sweep.thread = CreateThread(nullptr, 0, sweep_in_the_background, &sweep, 0, nullptr);
}

bool wait_for_leftover_sweep(leftover_sweep& sweep) {
  if (sweep.thread == nullptr) {
    return true;
  }
  // No longer than its deadline, though one call of the file system may
  // outlast it (the first listing of a folder of many thousand entries):
  // the process then ends the sweep where it is.
  const ULONGLONG now = GetTickCount64();
  const DWORD left = sweep.deadline_tick > now ? static_cast<DWORD>(sweep.deadline_tick - now) : 0;
  if (WaitForSingleObject(sweep.thread, left) != WAIT_OBJECT_0) {
    return false;
  }
  CloseHandle(sweep.thread);
  sweep.thread = nullptr;
  return true;
}
