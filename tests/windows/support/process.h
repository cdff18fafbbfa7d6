#pragma once
#include <windows.h>
#include <tlhelp32.h>

#include <functional>

#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// Starting a program the way a Windows parent does, and seeing what only a
// Windows parent sees: its full 32-bit exit code, its standard output and
// standard error as bytes.
struct process_options {
  std::wstring application;   // the program file; empty: the first word of command_line
  std::wstring command_line;  // the whole line, argument 0 included
  std::wstring current_directory;
  // Variables to set (a value) or remove (nothing) in a copy of this
  // process's environment.
  std::vector<std::pair<std::wstring, std::optional<std::wstring>>> environment;
  std::string input;               // standard input, then end of file
  bool standard_handles = true;    // false: the program gets none at all
  HANDLE output_to = nullptr;      // an inheritable handle for standard output instead of a pipe
  bool suspended = false;
};

struct process_result {
  DWORD id = 0;
  DWORD exit_code = 0;
  std::string output;
  std::string error;
};

class process {
 public:
  explicit process(const process_options& options);
  ~process();
  process(const process&) = delete;
  process& operator=(const process&) = delete;

  DWORD id() const { return information_.dwProcessId; }
  HANDLE handle() const { return information_.hProcess; }
  void resume();
  // Waits for the end (and for both streams to close).
  process_result wait();
  bool wait_for(DWORD milliseconds);

 private:
  PROCESS_INFORMATION information_ = {};
  HANDLE output_read_ = nullptr;
  HANDLE error_read_ = nullptr;
  std::string output_;
  std::string error_;
  std::thread output_reader_;
  std::thread error_reader_;
  std::thread input_writer_;
};

process_result run_process(const process_options& options);

// A command line that gives these arguments to a program that splits it
// the usual way; written here independently of the launcher's quoting.
std::wstring quote_command_line(const std::vector<std::wstring>& arguments);

// Each process the system lists now, to `visit`.
void for_each_process(const std::function<void(const PROCESSENTRY32W&)>& visit);

// Waits until the process `handle` has started running its own image, at
// most `patience_ms`; false when it had not by then. Under Wine a process
// ended before it has met its server may never end at all: its Linux
// process waits on for good, holding whatever it inherited (a test
// runner's pipes among them). A test that kills a program at a random
// moment takes its moments from here on.
bool wait_until_running(HANDLE handle, DWORD patience_ms = 10000);

// Ends every process that `parent_id` started and that still runs; for a
// test that kills a program at a random moment. (Under Wine a child whose
// parent is killed while CreateProcessW starts it can hang in its start-up
// for good, outside any job, holding what it inherited.)
void terminate_children_of(DWORD parent_id);
