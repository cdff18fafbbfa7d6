/*
 * Waits for an entry to appear in a folder, switches what a path leads to, and reports this to the
 * test through a file. The constructor starts the watcher, which is a thread on Windows and a
 * separate program under Wine, and keeps no handle to it. swapped then polls for the file at
 * done_, whose content is the entry's name. That file is the only way back from the watcher, so a
 * watcher that gave up shows only as a wait that runs out.
 */
#include "tests/windows/support/link_swapper.h"

#include <windows.h>

#include <memory>
#include <stdexcept>

#include "tests/windows/support/links.h"
#include "tests/windows/support/linux_commands.h"
#include "tests/windows/support/platform.h"
#include "tests/windows/support/process.h"
#include "tests/windows/support/scratch_directory.h"

namespace {

// One deadline covers both waits of the thread: if the entry appears after 50 seconds, 10 are left
// for what must be inside it.
constexpr ULONGLONG give_up_ms = 60000;

// Holds copies of the strings, since the thread may outlive the link_swapper and the arguments it
// was made from.
struct swap_work {
  std::wstring watched, prefix, inner, plant, link, target, done;
};

// The first entry of `directory` whose name starts with `prefix`, or empty.
std::wstring entry_with_prefix(const std::wstring& directory, const std::wstring& prefix) {
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW((directory + L"\\" + prefix + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    return L"";
  }
  FindClose(search);
  return found.cFileName;
}

// Merges into what is there: an existing directory is kept and existing files are overwritten.
// Each directory is made before its content, but the parent of the topmost one must already exist.
void copy_tree(const std::wstring& from, const std::wstring& to) {
  CreateDirectoryW(to.c_str(), nullptr);
  for (const std::wstring& name : directory_names(from)) {
    if (directory_exists(from + L"\\" + name)) {
      copy_tree(from + L"\\" + name, to + L"\\" + name);
    } else {
      CopyFileW((from + L"\\" + name).c_str(), (to + L"\\" + name).c_str(), FALSE);
    }
  }
}

// The attacker on Windows: it looks as fast as it can, for the launcher
// gives it a moment only.
DWORD WINAPI swap_on_windows(void* context) {
  // The thread owns the work from here on, and every return frees it.
  const std::unique_ptr<swap_work> work(static_cast<swap_work*>(context));
  const ULONGLONG deadline = GetTickCount64() + give_up_ms;
  std::wstring entry;
  while ((entry = entry_with_prefix(work->watched, work->prefix)).empty()) {
    if (GetTickCount64() > deadline) {
      return 1;
    }
    // Yields without sleeping: even a Sleep(1) can last a whole timer tick, long enough to miss
    // the moment.
    SwitchToThread();
  }
  const std::wstring inside = work->watched + L"\\" + entry;
  while (!work->inner.empty() && GetFileAttributesW((inside + L"\\" + work->inner).c_str()) == INVALID_FILE_ATTRIBUTES) {
    if (GetTickCount64() > deadline) {
      return 1;
    }
    SwitchToThread();
  }
  // The planted tree must be complete before the switch, so that whoever follows the path
  // afterwards finds the same entry name there at once.
  if (!work->plant.empty()) {
    copy_tree(work->plant, work->target + L"\\" + entry);
  }
  // An exception that left the thread's function would end the whole test program, so a failure
  // becomes an exit code.
  try {
    if (work->link.empty()) {
      // These are two renames, with a short time between them in which `watched` does not exist.
      // Without the replace flag, a leftover .moved folder makes the first one fail and nothing is
      // moved.
      if (!MoveFileExW(work->watched.c_str(), (work->watched + L".moved").c_str(), 0) ||
          !MoveFileExW(work->target.c_str(), work->watched.c_str(), 0)) {
        return 1;
      }
    } else {
      repoint_junction(work->link, work->target);
    }
  } catch (const std::runtime_error&) {
    return 1;
  }
  // Written last, so the file's presence means the switch is done. Each unit is cut to one byte,
  // so entry names must be ASCII.
  write_file(work->done, std::string(entry.begin(), entry.end()));
  return 0;
}

}  // namespace

bool link_swapper::available() {
  if (!runs_under_wine()) {
    return true;
  }
#ifdef FELDRO_LINK_SWAPPER
  // The path is fixed when the tests are built, so the file itself is looked for again at run
  // time.
  return GetFileAttributesW(FELDRO_LINK_SWAPPER) != INVALID_FILE_ATTRIBUTES;
#else
  return false;
#endif
}

link_swapper::link_swapper(const std::wstring& signals, const std::wstring& watched, const std::wstring& prefix,
                           const std::wstring& inner, const std::wstring& plant, const std::wstring& link,
                           const std::wstring& target)
    : done_(signals + L"\\swapped") {
  if (!runs_under_wine()) {
    // The pointer passes to the thread; only when no thread starts is it still this function's to
    // delete.
    auto* work = new swap_work{watched, prefix, inner, plant, link, target, done_};
    const HANDLE thread = CreateThread(nullptr, 0, swap_on_windows, work, 0, nullptr);
    if (thread == nullptr) {
      delete work;
      throw std::runtime_error("cannot start the swapping thread");
    }
    // Left to run on its own: it ends once it has swapped, or gives up.
    CloseHandle(thread);
    return;
  }
#ifdef FELDRO_LINK_SWAPPER
  const std::wstring ready = signals + L"\\watching";
  // The arguments are told apart by position, so "-" holds the place of an empty one.
  std::wstring line = quote_command_line(
      {L"link_swapper", linux_path(ready), linux_path(done_), linux_path(watched), prefix, inner.empty() ? L"-" : inner,
       plant.empty() ? L"-" : linux_path(plant), link.empty() ? L"-" : linux_path(link), linux_path(target)});
  // Left to run on its own: it ends once it has swapped, or gives up.
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION information = {};
  if (!CreateProcessW(FELDRO_LINK_SWAPPER, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &information)) {
    throw std::runtime_error("cannot start link_swapper");
  }
  CloseHandle(information.hThread);
  CloseHandle(information.hProcess);
  // The caller may create the entry as soon as this returns, so the helper must be watching by
  // then. The wait is counted in 10 ms sleeps, about 30 seconds in all.
  for (int waited = 0; GetFileAttributesW(ready.c_str()) == INVALID_FILE_ATTRIBUTES; waited += 10) {
    if (waited > 30000) {
      throw std::runtime_error("link_swapper never began to watch");
    }
    Sleep(10);
  }
#else
  throw std::runtime_error("no link_swapper in this build");
#endif
}

bool link_swapper::swapped(std::wstring& entry) {
  for (int waited = 0; waited < 60000; waited += 10) {
    // Sharing for reading only makes the open fail while a writer still holds the file. A file
    // that is there but empty counts as not yet written, and the loop tries again, up to 6,000
    // times. `entry` is left alone unless a name was read.
    const HANDLE file = CreateFileW(done_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      char name[512] = {};
      DWORD read = 0;
      ReadFile(file, name, sizeof name - 1, &read, nullptr);
      CloseHandle(file);
      if (read > 0) {
        entry.assign(name, name + read);
        return true;
      }
    }
    Sleep(10);
  }
  return false;
}
