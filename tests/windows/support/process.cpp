/*
 * Starts a child process with pipes on its standard streams, drains them on threads while it runs,
 * and hands back its exit code and bytes. The constructor makes the pipes, starts the program and
 * then the threads; wait() joins those threads before it reads the buffers they fill, which no
 * lock guards. The free functions below build a command line, walk the system's process list, and
 * await or end processes.
 */
#include "tests/windows/support/process.h"

#include <psapi.h>

#include <stdexcept>

namespace {

// Copies this process's environment, applies the options in order, and flattens the result to
// zero-terminated entries with one more zero at the end. A later option for the same name replaces
// an earlier one.
std::vector<wchar_t> environment_block(const process_options& options) {
  std::vector<std::wstring> variables;
  const LPWCH strings = GetEnvironmentStringsW();
  for (const wchar_t* entry = strings; *entry != 0; entry += wcslen(entry) + 1) {
    variables.emplace_back(entry);
  }
  FreeEnvironmentStringsW(strings);
  for (const auto& [name, value] : options.environment) {
    for (auto it = variables.begin(); it != variables.end();) {
      // Windows compares variable names without case, so setting Path also drops an inherited
      // PATH. The size test comes first because it keeps the index within the entry.
      const bool same = it->size() > name.size() && (*it)[name.size()] == L'=' &&
                        _wcsnicmp(it->c_str(), name.c_str(), name.size()) == 0;
      it = same ? variables.erase(it) : it + 1;
    }
    if (value) {
      variables.push_back(name + L"=" + *value);
    }
  }
  std::vector<wchar_t> block;
  for (const std::wstring& variable : variables) {
    block.insert(block.end(), variable.begin(), variable.end());
    block.push_back(0);
  }
  block.push_back(0);
  return block;
}

void make_pipe(HANDLE& read_end, HANDLE& write_end, bool parent_reads) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) {
    throw std::runtime_error("cannot create a pipe");
  }
  // Both ends are made inheritable and the parent's is then taken back: a child holding the write
  // end of its own input would never see end of file.
  SetHandleInformation(parent_reads ? read_end : write_end, HANDLE_FLAG_INHERIT, 0);
}

void read_all(HANDLE from, std::string& into) {
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(from, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    into.append(buffer, got);
  }
}

}  // namespace

process::process(const process_options& options) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  // With standard_handles false the three handles stay null under this flag, so the child gets
  // none.
  startup.dwFlags = STARTF_USESTDHANDLES;
  HANDLE output_write = nullptr;
  HANDLE error_write = nullptr;
  HANDLE input_read = nullptr;
  HANDLE input_write = nullptr;
  if (options.standard_handles) {
    if (options.output_to == nullptr) {
      make_pipe(output_read_, output_write, true);
    }
    make_pipe(error_read_, error_write, true);
    make_pipe(input_read, input_write, false);
    startup.hStdOutput = options.output_to != nullptr ? options.output_to : output_write;
    startup.hStdError = error_write;
    startup.hStdInput = input_read;
  }
  std::vector<wchar_t> environment = environment_block(options);
  const DWORD flags = CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW | (options.suspended ? CREATE_SUSPENDED : 0);
  // Under Wine a start now and then fails with ERROR_INTERNAL_ERROR when the
  // machine is busy (seen once in some thousands of starts, with a fuzzer
  // running beside the tests); that is Wine's, not the program's, so such a
  // start is tried again.
  BOOL created = FALSE;
  DWORD error = ERROR_SUCCESS;
  for (int attempt = 0; attempt < 5; ++attempt) {
    // CreateProcessW may write into the command line, so each attempt gets a fresh copy.
    std::wstring command_line = options.command_line;
    created = CreateProcessW(options.application.empty() ? nullptr : options.application.c_str(),
                             command_line.data(), nullptr, nullptr, TRUE, flags, environment.data(),
                             options.current_directory.empty() ? nullptr : options.current_directory.c_str(),
                             &startup, &information_);
    error = GetLastError();
    if (created || error != ERROR_INTERNAL_ERROR) {
      break;
    }
    Sleep(100);
  }
  // The child has its own copies by now. As long as the parent held a write end, the readers would
  // never see their pipe close. output_to is not in the list and stays the caller's to close.
  for (HANDLE child_end : {output_write, error_write, input_read}) {
    if (child_end != nullptr) {
      CloseHandle(child_end);
    }
  }
  if (!created) {
    if (input_write != nullptr) {
      CloseHandle(input_write);
    }
    throw std::runtime_error("cannot start a test program, error " + std::to_string(error));
  }
  if (options.standard_handles) {
    if (output_read_ != nullptr) {
      output_reader_ = std::thread(read_all, output_read_, std::ref(output_));
    }
    error_reader_ = std::thread(read_all, error_read_, std::ref(error_));
    // Writing on a thread of its own lets a child fill its output before it reads its input
    // without both sides blocking. The thread holds a copy of the input and owns the handle, whose
    // closing is the child's end of file.
    input_writer_ = std::thread([input_write, input = options.input] {
      DWORD written = 0;
      if (!input.empty()) {
        WriteFile(input_write, input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
      }
      CloseHandle(input_write);
    });
  }
}

process::~process() {
  // Ending a child that still runs comes before the joins, since the readers return only once the
  // write ends of their pipes close. After wait() the threads are joined already and are skipped.
  if (information_.hProcess != nullptr && WaitForSingleObject(information_.hProcess, 0) == WAIT_TIMEOUT) {
    TerminateProcess(information_.hProcess, 1);
  }
  for (std::thread* worker : {&output_reader_, &error_reader_, &input_writer_}) {
    if (worker->joinable()) {
      worker->join();
    }
  }
  for (HANDLE handle : {information_.hProcess, information_.hThread, output_read_, error_read_}) {
    if (handle != nullptr) {
      CloseHandle(handle);
    }
  }
}

void process::resume() {
  ResumeThread(information_.hThread);
}

bool process::wait_for(DWORD milliseconds) {
  return WaitForSingleObject(information_.hProcess, milliseconds) == WAIT_OBJECT_0;
}

process_result process::wait() {
  // A process started suspended must be resumed first, or this waits without end.
  WaitForSingleObject(information_.hProcess, INFINITE);
  for (std::thread* worker : {&output_reader_, &error_reader_, &input_writer_}) {
    if (worker->joinable()) {
      worker->join();
    }
  }
  process_result result;
  result.id = information_.dwProcessId;
  GetExitCodeProcess(information_.hProcess, &result.exit_code);
  result.output = output_;
  result.error = error_;
  return result;
}

process_result run_process(const process_options& options) {
  process started(options);
  return started.wait();
}

std::wstring quote_command_line(const std::vector<std::wstring>& arguments) {
  std::wstring line;
  for (const std::wstring& argument : arguments) {
    if (!line.empty()) {
      line += L' ';
    }
    line += L'"';
    size_t backslashes = 0;
    for (wchar_t unit : argument) {
      if (unit == L'\\') {
        ++backslashes;
        continue;
      }
      // A backslash escapes only ahead of a quote: the argument a\"b gives a, three backslashes,
      // the quote and b, while a\b keeps its single backslash.
      line.append(unit == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
      backslashes = 0;
      line += unit;
    }
    line.append(2 * backslashes, L'\\');
    line += L'"';
  }
  return line;
}

void for_each_process(const std::function<void(const PROCESSENTRY32W&)>& visit) {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) {
    return;
  }
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL found = Process32FirstW(snapshot, &entry); found; found = Process32NextW(snapshot, &entry)) {
    visit(entry);
  }
  CloseHandle(snapshot);
}

bool wait_until_running(HANDLE handle, DWORD patience_ms) {
  const ULONGLONG until = GetTickCount64() + patience_ms;
  // Its modules list once its loader has run.
  for (;;) {
    HMODULE module = nullptr;
    DWORD needed = 0;
    // One slot is enough: the call succeeds with more modules than fit, and only whether needed is
    // above zero counts.
    if (EnumProcessModules(handle, &module, sizeof module, &needed) && needed > 0) {
      return true;
    }
    if (WaitForSingleObject(handle, 0) == WAIT_OBJECT_0 || GetTickCount64() > until) {
      return false;
    }
    Sleep(1);
  }
}

void terminate_children_of(DWORD parent_id) {
  for_each_process([parent_id](const PROCESSENTRY32W& entry) {
    if (entry.th32ParentProcessID != parent_id) {
      return;
    }
    const HANDLE child = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID);
    if (child != nullptr) {
      TerminateProcess(child, 1);
      // TerminateProcess returns before the process is gone; the wait, at most five seconds, gives
      // it time to release what it held.
      WaitForSingleObject(child, 5000);
      CloseHandle(child);
    }
  });
}
