#include "child/launch.h"

#include <cwchar>

#include "child/application_name.h"
#include "child/command_line.h"
#include "child/started_image.h"
#include "base/exit_status.h"
#include "base/report.h"
#include "base/shared_state.h"
#include "paths/narrow_text.h"
#include "paths/wide_text.h"

namespace {

constexpr size_t variable_name_capacity = 40;

constexpr char launch_failure[] = "Error, couldn't launch child";
// A child found to be another program than the one held is ended so.
constexpr UINT terminated_child_exit_code = 0;

constexpr char parent_variable[] = "FELDRO_ONEFILE_PARENT";
constexpr char binary_variable[] = "FELDRO_ONEFILE_BINARY";

// The job the child runs in: the system ends every process in it when the
// last handle on it closes, so a launcher that is killed (a service
// manager's time-out, a CI runner, TerminateProcess) takes its child with
// it, where the child would otherwise run on as an orphan whose files
// nobody removes. The launcher joins the job before it creates the child,
// so the child is in it from its first moment (a launcher killed between
// the child's creation and its joining would leave it suspended for good);
// once the child exists, the processes of the job may start processes
// outside it, so that what the child starts on purpose outlives it, as it
// would unpacked.
void limit_job(HANDLE job, DWORD flags) {
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
  limits.BasicLimitInformation.LimitFlags = flags;
  SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
}

// Before the child is created. A job that cannot be made or joined (an
// older system, where a process already in a job may join no other)
// changes nothing else of the run.
void enter_child_job(child_launch& launch) {
  if (launch.job == nullptr) {
    launch.job = CreateJobObjectW(nullptr, nullptr);
  }
  if (launch.job != nullptr) {
    limit_job(launch.job, JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE);
    launch.launcher_in_job = AssignProcessToJobObject(launch.job, GetCurrentProcess()) != FALSE;
  }
}

// Once the child is created, still suspended.
void tie_to_launcher(child_launch& launch, HANDLE child) {
  if (launch.job == nullptr) {
    return;
  }
  if (!launch.launcher_in_job) {
    AssignProcessToJobObject(launch.job, child);
  }
  limit_job(launch.job, JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK);
}

// The folder the program was started from, in the form its path takes
// (plain or verbatim): its path without the program's name. Empty when
// nothing was unpacked.
void name_unpacked_folder(child_launch& launch, const wchar_t* application, const wchar_t* program) {
  launch.unpacked_folder[0] = 0;
  const size_t application_length = std::wcslen(application);
  const size_t program_length = std::wcslen(program);
  if (program_length == 0 || application_length <= program_length) {
    return;
  }
  const size_t folder_length = application_length - program_length - 1;
  std::wmemcpy(launch.unpacked_folder, application, folder_length);
  launch.unpacked_folder[folder_length] = 0;
}

struct started_program {
  HANDLE held_file;  // the program's file, held until the child runs; null with no folder
};

// Starts the child suspended from the entry `program` of the held `folder`,
// by the folder's final path, and checks that the image the system mapped
// is the file held: a path re-pointed on the way cannot start another
// program. With no folder (no entry was written) the child is started from
// `shown_path`, which the system then refuses. Ends the launcher when the
// child cannot be started or is not the program.
started_program start_suspended(child_launch& launch, HANDLE folder, const wchar_t* program, const wchar_t* shown_path,
                                STARTUPINFOW& startup, PROCESS_INFORMATION& process) {
  started_program started = {nullptr};
  const wchar_t* application = child_application_name(shown_path, launch.verbatim_program);
  handle_identity expected;
  if (folder != nullptr && program[0] != 0) {
    started.held_file = hold_program_file(folder, program);
    if (started.held_file == nullptr || !read_identity(started.held_file, expected)) {
      fail_child_start(launch_failure, ERROR_FILE_NOT_FOUND, program, nullptr);
    }
    application = held_program_path(folder, program, shown_path, launch.verbatim_program, launch.plain_program);
  }
  name_unpacked_folder(launch, application, program);
  build_child_command_line(launch.command_line, launch.scratch, get_own_module_path(launch.launcher_path),
                           launch.unpacked_folder);
  enter_child_job(launch);
  // Processes are started by path alone: the held folder's final path, and
  // the image is checked against the held file before the child runs.
  if (!CreateProcessW(application, launch.command_line, nullptr, nullptr, TRUE,
                      NORMAL_PRIORITY_CLASS | CREATE_SUSPENDED, nullptr, nullptr, &startup, &process)) {
    const DWORD code = GetLastError();
    const bool foreign = code == ERROR_BAD_EXE_FORMAT || code == ERROR_EXE_MACHINE_TYPE_MISMATCH;
    fail_child_start(launch_failure, code, program,
                     foreign && started.held_file != nullptr ? foreign_machine_name(started.held_file) : nullptr);
  }
  if (started.held_file != nullptr && !started_image_is(process.hProcess, expected)) {
    TerminateProcess(process.hProcess, terminated_child_exit_code);
    fail_child_start(launch_failure, ERROR_FILE_INVALID, program, nullptr);
  }
  return started;
}

}  // namespace

void set_environment_from_narrow_name(const char* name, const wchar_t* value) {
  wchar_t wide_name[variable_name_capacity] = {};
  size_t length = 0;
  for (; *name != 0; ++name) {
    append_wide_unit_at(wide_name, length, widen_byte(*name), variable_name_capacity);
  }
  SetEnvironmentVariableW(wide_name, value);
}

DWORD launch_child_and_wait(shared_state& shared, child_launch& launch, const HANDLE& folder, const wchar_t* program,
                            const wchar_t* shown_path, const child_listeners& listeners) {
  wchar_t pid_wide[process_id_text_capacity] = {};
  append_process_id(pid_wide, process_id_text_capacity);
  set_environment_from_narrow_name(parent_variable, pid_wide);
  const wchar_t* launcher_path = get_own_module_path(launch.launcher_path);
  set_environment_from_narrow_name(binary_variable, launcher_path);

  STARTUPINFOW startup = {};
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  startup.cb = sizeof startup;

  PROCESS_INFORMATION process = {};
  // A clean-up that has begun sees the child published, or no child started.
  begin_run_step(shared);
  const started_program started = start_suspended(launch, folder, program, shown_path, startup, process);
  tie_to_launcher(launch, process.hProcess);
  if (ResumeThread(process.hThread) == static_cast<DWORD>(-1)) {
    const DWORD code = GetLastError();
    TerminateProcess(process.hProcess, terminated_child_exit_code);
    fail_child_start(launch_failure, code, program, nullptr);
  }
  if (started.held_file != nullptr) {
    CloseHandle(started.held_file);
  }
  CloseHandle(process.hThread);
  publish_child_process_handle(shared, process.hProcess);
  end_run_step(shared);
  for (size_t index = 0; index < listeners.count; ++index) {
    listeners.each[index].started(listeners.each[index].context, process.hProcess, process.dwProcessId);
  }

  DWORD exit_code = 0;
  WaitForSingleObject(process.hProcess, INFINITE);
  if (!GetExitCodeProcess(process.hProcess, &exit_code)) {
    exit_code = exit_code_unreadable;
  }
  publish_child_process_handle(shared, nullptr);
  CloseHandle(process.hProcess);
  return exit_code;
}
