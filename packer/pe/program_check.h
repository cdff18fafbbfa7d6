#pragma once
#include <filesystem>

// Checks that `program` can be the main program of a packed executable: a
// PE image marked executable, not a DLL, for a machine Windows runs (x64,
// x86 or ARM64). A batch file or script is refused with why it cannot work
// there: the child's argument 0 is the packed program, so its interpreter
// would start the packed program again, without end. Throws a packer_error
// that says what to do instead.
void check_main_program(const std::filesystem::path& program);
