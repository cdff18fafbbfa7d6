#pragma once
#include <string>
#include <vector>

#include "packer/archive/entry_list.h"

// Where a DLL that a program of the package loads is found when the
// packed program runs.
enum class dll_origin {
  package,  // a packed file, beside the program or beside the main program
  windows,  // one Windows provides
  missing,  // neither: the program will not start, or fail when it loads it
};

struct imported_dll {
  std::string name;  // as the import table writes it
  bool delayed = false;
  dll_origin origin = dll_origin::missing;
  std::u16string packed_as;  // the entry that provides it, for dll_origin::package
};

struct program_imports {
  std::u16string program;  // the entry's name
  std::vector<imported_dll> dlls;
};

struct missing_dll {
  std::string name;
  std::vector<std::u16string> needed_by;  // entry names, in the package's order
};

struct dependency_report {
  std::vector<program_imports> programs;  // every Windows image of the package
  std::vector<missing_dll> missing;       // each DLL once, in the order first needed
};

// Reads the import and delay-load tables of every Windows image among
// `entries` (the main program first) and finds each DLL as the system's
// search would: an executable's in its own folder, a DLL's in its own
// folder or the main program's (the application's, which every load
// searches), else among the DLLs Windows provides. A file that cannot be
// read is passed over here: packing it reports what is wrong.
dependency_report check_dependencies(const std::vector<pack_entry>& entries);
