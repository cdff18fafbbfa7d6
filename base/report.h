#pragma once
#include <windows.h>

// How a failure of the launcher is told and how the process then ends. Each
// prints at most one line and never returns. Where the standard handle the
// line goes to leads nowhere (a GUI program started from the desktop) and
// the process has an interactive window station, the failure is also shown
// in a message box titled with the product name, which the run waits for:
// the line (the system's text in it with "%1" filled in and without its
// line end) and a line for its reader of what to do.

// What the reader of the message box can do about a failure.
enum class remedy {
  start_again,   // nothing known: try once more
  get_again,     // the file is damaged or cut short
  free_memory,   // the launcher ran out of memory
  temp_folder,   // the temp folder cannot take the files (the variable, the disk)
  local_folder,  // an elevated run needs a temp folder on a local NTFS volume
};

// The text and a line feed on standard output; exit status 2.
[[noreturn]] void fail_with_message(const char* text, remedy what);

// "TEXT ([Error CODE] SYSTEM TEXT)" on standard error; exit status 2. `code`
// is what GetLastError gave right after the failed call.
[[noreturn]] void fail_with_system_error(const char* text, DWORD code, remedy what);

// The same for the child's start, whose remedy follows from `code`: the
// box names `program` (the entry's name; it also fills the system text's
// "%1") and, for an image of a machine this computer does not run,
// `machine`, the kind of computer it is for (null otherwise: an image
// Windows refuses that is of this computer's machine is damaged).
[[noreturn]] void fail_child_start(const char* text, DWORD code, const wchar_t* program, const char* machine);

// "Error, failed to open 'PATH' for writing." on standard error; exit status 2.
[[noreturn]] void fail_open_for_writing(const wchar_t* path);

// "Error, couldn't make a private directory in 'FOLDER': REASON." on
// standard error; exit status 2. For an elevated run left with no folder
// that keeps its private descriptor.
[[noreturn]] void fail_folder_unfit(const wchar_t* folder, const char* reason);

// "Error, couldn't runtime expand spec 'SPEC'." on standard error, then the
// runtime's abnormal termination.
[[noreturn]] void fail_spec_expansion(const wchar_t* spec);

// A text that does not fit its fixed buffer: the run ends with status 2 and no
// message, before the text could be used shortened.
[[noreturn]] void fail_text_does_not_fit();
