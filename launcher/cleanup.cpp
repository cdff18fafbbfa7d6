#include "launcher/cleanup.h"

#include "attached/extract.h"
#include "child/launch.h"
#include "launcher/remove_tree.h"
#include "launcher/run_state.h"

namespace {

constexpr DWORD child_grace_milliseconds = 5000;
constexpr UINT terminated_child_exit_code = 0;
constexpr int further_removal_attempts = 20;
constexpr DWORD removal_pause_milliseconds = 100;

bool target_directory_exists() {
  const DWORD attributes = GetFileAttributesW(target_directory);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

BOOL WINAPI console_signal_handler(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      cleanup_child_and_target();
      break;
    default:
      break;
  }
  return FALSE;
}

void cleanup_child_and_target() {
  const HANDLE child = duplicate_child_process_handle();
  if (child != nullptr) {
    if (WaitForSingleObject(child, child_grace_milliseconds) != WAIT_OBJECT_0) {
      TerminateProcess(child, terminated_child_exit_code);
    }
    CloseHandle(child);
  }
  // A directory that stood at the target path before the run is not ours:
  // nothing in it is touched.
  if (!cleanup_armed.load() || !target_directory_is_ours()) {
    return;
  }
  remove_directory_tree(target_directory);
  for (int attempt = 0; attempt < further_removal_attempts && target_directory_exists(); ++attempt) {
    Sleep(removal_pause_milliseconds);
    remove_directory_tree(target_directory);
  }
}
