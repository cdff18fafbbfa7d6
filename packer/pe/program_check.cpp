/*
 * Decides whether a file can serve as the main program, from its extension and then its PE
 * headers. The extension is tested before the file is opened; then come the MZ mark, the PE
 * signature and the COFF fields, each found through the one before. Every failed test ends in a
 * throw, so a later step may rely on all earlier ones, and a plain return means the program was
 * accepted.
 */
#include "packer/pe/program_check.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <string_view>

#include "packer/io/byte_source.h"
#include "packer/io/path_text.h"
#include "packer/packer_error.h"
#include "packer/pe/pe_headers.h"

namespace {

// What Windows hands to an interpreter rather than starting itself.
constexpr std::array<std::string_view, 12> script_extensions = {
    ".bat", ".cmd", ".ps1", ".vbs", ".vbe", ".js", ".jse", ".wsf", ".wsh", ".py", ".pyw", ".sh"};

// Maps only A to Z, whatever the locale, so ".BAT" compares equal to ".bat"; other bytes stay as
// they are.
std::string lower_ascii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char unit) { return unit >= 'A' && unit <= 'Z' ? static_cast<char>(unit - 'A' + 'a') : unit; });
  return text;
}

[[noreturn]] void refuse(const std::filesystem::path& program, const std::string& why) {
  throw packer_error("--main: the main program '" + path_text(program) + "' " + why);
}

}  // namespace

void check_main_program(const std::filesystem::path& program) {
  const std::string extension = lower_ascii(path_text(program.extension()));
  if (std::find(script_extensions.begin(), script_extensions.end(), extension) != script_extensions.end()) {
    refuse(program,
           "is a script, which cannot be the main program: the packed program passes its own path as "
           "argument 0, so the interpreter would start the packed program again, without end; make a small "
           "program the main entry, or name the interpreter as --main and the script in --args "
           "(--main python.exe --args \"{dir}\\app.py\")");
  }
  const file_source file(program);
  const char* what = "headers";
  // The size test must come first: 0x3C + 4 = 64 bytes cover both the MZ mark and the offset field
  // read below.
  if (file.size() < pe::dos_pe_offset_field + 4 || file.u16(0, what) != pe::dos_signature) {
    refuse(program, "is not a Windows program (no MZ header)");
  }
  const std::uint32_t signature = file.u32(pe::dos_pe_offset_field, what);
  // The file has at least 64 bytes here, so the subtraction cannot wrap, while signature + 4 could
  // in 32 bits.
  if (signature > file.size() - 4 || file.u32(signature, what) != pe::pe_signature) {
    refuse(program, "is not a Windows program (no PE signature)");
  }
  const std::uint64_t coff = std::uint64_t{signature} + 4;
  // The characteristics end at 18 + 2 = 20, so this one test covers the machine field as well.
  if (coff + pe::characteristics_field + 2 > file.size()) {
    refuse(program, "is not a Windows program (its headers are cut short)");
  }
  const std::uint16_t machine = file.u16(coff + pe::machine_field, what);
  const std::uint16_t characteristics = file.u16(coff + pe::characteristics_field, what);
  // Tested before the executable flag, since a DLL normally carries both.
  if ((characteristics & pe::dll_flag) != 0) {
    refuse(program, "is a DLL, not a program");
  }
  if ((characteristics & pe::executable_image_flag) == 0) {
    refuse(program, "is not marked as an executable image");
  }
  if (machine != pe::machine_amd64 && machine != pe::machine_i386 && machine != pe::machine_arm64) {
    char code[8];
    std::snprintf(code, sizeof code, "%04X", machine);
    refuse(program, std::string("is for a machine Windows does not run (machine 0x") + code +
                        "; x64, x86 and ARM64 are)");
  }
}
