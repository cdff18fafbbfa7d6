/*
 * Tests the path from a program's import table to the packer's warnings. The first tests give
 * `pe::read_imports` images built in memory, damaged ones and real programs. The next lays out
 * small packages in a temporary tree and checks the origin `check_dependencies` gives each DLL:
 * package, Windows or missing. The last ones run the packer on a package with two missing DLLs and
 * read its messages, status and output folder.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "packer/archive/dependency_check.h"
#include "packer/io/byte_source.h"
#include "packer/pe/imports.h"
#include "tests/host/support/application.h"
#include "tests/host/support/imports.h"
#include "tests/host/support/packer_run.h"
#include "tests/host/support/temporary_tree.h"
#include "tests/support/pe_image.h"

namespace {

namespace fs = std::filesystem;

// Empty when the bytes are not an image it can read, which is an answer and not an error; the
// tests on damage rely on that.
std::optional<pe::image_imports> imports_in(const std::string& image) {
  const memory_source source({reinterpret_cast<const unsigned char*>(image.data()), image.size()});
  return pe::read_imports(source);
}

using names = std::vector<std::string>;

// The layout serves twice: the image is built from it, and the names read back are compared with
// it.
struct imports_case {
  const char* what;
  pe_image::import_layout layout;
};

TEST(ImportTables, NameEveryDllOnceInTheOrderTheyStand) {
  // The layout's values in order: PE32+ or PE32, DLL or program, the DLLs loaded at start, the
  // delay-loaded ones, and whether the delay-load table holds addresses.
  const imports_case cases[] = {
      {"PE32+ program", {true, false, {"KERNEL32.dll", "libfoo.dll", "kernel32.DLL"}, {"delayed.dll"}, false}},
      {"PE32 program", {false, false, {"USER32.dll"}, {"old.dll", "older.dll"}, false}},
      {"PE32 delay-load by address", {false, false, {}, {"by-address.dll"}, true}},
      {"PE32+ DLL without delay-load", {true, true, {"a.dll", "b.dll"}, {}, false}},
  };
  for (const imports_case& test : cases) {
    const std::optional<pe::image_imports> imports = imports_in(pe_image::image_with_imports(test.layout));
    ASSERT_TRUE(imports) << test.what;
    names loaded = test.layout.loaded;
    // Three names mark the first case: KERNEL32.dll, libfoo.dll, kernel32.DLL. The third repeats
    // the first, so two are expected, in the first one's spelling. Another case with three names
    // would lose its last here too.
    if (loaded.size() == 3) {
      loaded.pop_back();  // the same DLL in another letter case
    }
    EXPECT_EQ(imports->loaded, loaded) << test.what;
    EXPECT_EQ(imports->delayed, test.layout.delayed) << test.what;
    EXPECT_EQ(imports->is_dll, test.layout.dll) << test.what;
  }
}

// A file packed beside the programs may be anything; a damaged table gives
// what stands before the damage and never reads outside the file.
TEST(ImportTables, DamageEndsTheReadingNotThePack) {
  const std::string image = pe_image::image_with_imports({true, false, {"first.dll", "second.dll"}, {}, false});
  std::string pointing_away = image;
  for (int shift = 0; shift < 32; shift += 8) {
    // Writes 0x7FFFFFF0 byte by byte, lowest first (F0 FF FF 7F), over the address of the first
    // DLL's name: far past the end of this small image.
    pointing_away[pe_image::first_import_name_field + shift / 8] = static_cast<char>(0x7FFFFFF0u >> shift);
  }
  const std::optional<pe::image_imports> away = imports_in(pointing_away);
  ASSERT_TRUE(away);
  // A name that cannot be read costs that DLL alone; the next entry of the table is still read.
  EXPECT_EQ(away->loaded, names{"second.dll"});

  // From an empty file to one that lacks its last byte. Either answer is accepted, no imports or a
  // list, as long as the list holds no more than the two names the image had.
  for (size_t length : {size_t{0}, size_t{2}, size_t{0x40}, size_t{0x100}, image.size() - 1}) {
    const std::optional<pe::image_imports> cut = imports_in(image.substr(0, length));
    if (cut) {
      EXPECT_LE(cut->loaded.size(), 2u) << length;
    }
  }
  // The right first two letters are not enough without the headers that should follow them.
  EXPECT_FALSE(imports_in("MZ not a program at all"));
  EXPECT_FALSE(imports_in(std::string(4096, '\0')));
}

std::string upper(std::string text) {
  // The parameter is unsigned because `toupper` is undefined for negative values, which a plain
  // char above 0x7F may be.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char unit) { return std::toupper(unit); });
  return text;
}

// Programs a linker made, read by the tests' own reader of import tables.
TEST(ImportTables, GiveWhatAnotherReaderFindsInRealPrograms) {
  for (const char* file : {"lib/feldro-onefile/launcher.exe", "bin/probe_child.exe", "bin/feldro-onefile.exe"}) {
    // The launcher is taken from the tree the packer under test lies in: a packer at ROOT/bin/NAME
    // gives ROOT/lib/feldro-onefile/launcher.exe. The other two come from the Windows build.
    const fs::path path = file[0] == 'l' ? fs::path(FELDRO_PACKER).parent_path().parent_path() / file
                                         : windows_build_file(file);
    const std::string image = read_file(path);
    ASSERT_FALSE(image.empty()) << path;
    const std::map<std::string, std::set<std::string>> expected = imports_of({image.begin(), image.end()});
    const std::optional<pe::image_imports> imports = imports_in(image);
    ASSERT_TRUE(imports) << path;
    std::vector<std::string> found;
    for (const std::string& name : imports->loaded) {
      found.push_back(upper(name));
    }
    // The other reader returns a map, ordered by name, so table order has to go before the two
    // lists can be compared; the upper case matches that map's keys.
    std::sort(found.begin(), found.end());
    std::vector<std::string> wanted;
    for (const auto& [name, functions] : expected) {
      wanted.push_back(name);
    }
    EXPECT_EQ(found, wanted) << path;
  }
}

struct packed_file {
  const char* name;  // inside the package, "\" between levels
  std::optional<pe_image::import_layout> image;  // nothing: a data file
};

// The origins name the imports a case is about; others the report may hold are not looked at.
struct origin_case {
  const char* what;
  std::vector<packed_file> files;  // the main program first
  std::map<std::string, dll_origin> origins;  // "PROGRAM:DLL"
};

// Writes each file below the tree with "/" between levels, as the host needs, while the entry
// keeps the "\" of a packed name. The order is kept, so the main program stays first.
std::vector<pack_entry> entries_of(const temporary_tree& tree, const std::vector<packed_file>& files) {
  std::vector<pack_entry> entries;
  for (const packed_file& file : files) {
    std::string relative = file.name;
    std::replace(relative.begin(), relative.end(), '\\', '/');
    const fs::path source =
        tree.write(relative, file.image ? pe_image::image_with_imports(*file.image) : std::string("data"));
    // Widens char by char, so the names in the cases must be ASCII.
    entries.push_back({std::u16string(file.name, file.name + std::string(file.name).size()), source, 0, {}});
  }
  return entries;
}

// A PE32+ program; `library` makes the same with the DLL flag set and no delay-loads. That flag
// matters below: a DLL is also searched for beside the main program, a helper program's imports
// are not.
pe_image::import_layout program(names loaded, names delayed = {}) {
  return {true, false, std::move(loaded), std::move(delayed), false};
}
pe_image::import_layout library(names loaded) {
  return {true, true, std::move(loaded), {}, false};
}

// Each DLL found where Windows' search would find it when the packed
// program runs: beside the program, for a DLL also beside the main
// program; else among Windows' own, in any letter case, API sets
// included; else missing.
TEST(DependencyCheck, FindsEachDllWhereTheSystemsSearchWould) {
  const origin_case cases[] = {
      {"beside the program",
       {{"app.exe", program({"KERNEL32.DLL", "libfoo.dll"})}, {"LIBFOO.DLL", library({"user32.dll"})}},
       {{"app.exe:KERNEL32.DLL", dll_origin::windows},
        {"app.exe:libfoo.dll", dll_origin::package},
        {"LIBFOO.DLL:user32.dll", dll_origin::windows}}},
      {"in a subfolder the program does not search",
       {{"app.exe", program({"libfoo.dll"})}, {"lib\\libfoo.dll", library({})}},
       {{"app.exe:libfoo.dll", dll_origin::missing}}},
      {"a plug-in's DLL beside the main program",
       {{"bin\\app.exe", program({})}, {"bin\\plugins\\p.dll", library({"core.dll"})}, {"bin\\core.dll", library({})}},
       {{"bin\\plugins\\p.dll:core.dll", dll_origin::package}}},
      {"a helper program elsewhere does not search the main program's folder",
       {{"app.exe", program({})}, {"tools\\helper.exe", program({"core.dll"})}, {"core.dll", library({})}},
       {{"tools\\helper.exe:core.dll", dll_origin::missing}}},
      {"API sets and a runtime Windows lacks",
       {{"app.exe", program({"api-ms-win-crt-runtime-l1-1-0.dll", "VCRUNTIME140.dll", "ucrtbase.dll"},
                            {"libgcc_s_seh-1.dll"})}},
       {{"app.exe:api-ms-win-crt-runtime-l1-1-0.dll", dll_origin::windows},
        {"app.exe:VCRUNTIME140.dll", dll_origin::missing},
        {"app.exe:ucrtbase.dll", dll_origin::windows},
        {"app.exe:libgcc_s_seh-1.dll", dll_origin::missing}}},
      {"a data file named like a DLL is packed, and imports nothing",
       {{"app.exe", program({"data.dll"})}, {"data.dll", std::nullopt}},
       {{"app.exe:data.dll", dll_origin::package}}},
  };
  for (const origin_case& test : cases) {
    // A new tree for each case, since the cases reuse names such as app.exe.
    temporary_tree tree;
    const dependency_report report = check_dependencies(entries_of(tree, test.files));
    std::map<std::string, dll_origin> origins;
    for (const program_imports& imports : report.programs) {
      for (const imported_dll& dll : imports.dlls) {
        // The DLL is spelled as the importing table has it, not as the packed file is named:
        // app.exe:libfoo.dll, although the file is LIBFOO.DLL.
        origins[std::string(imports.program.begin(), imports.program.end()) + ":" + dll.name] = dll.origin;
      }
    }
    for (const auto& [key, origin] : test.origins) {
      // Must come first: indexing the map with an absent key would insert a zero origin, which
      // could pass for a real one.
      ASSERT_TRUE(origins.count(key)) << test.what << ": " << key;
      // Cast to int so that a mismatch prints readable numbers.
      EXPECT_EQ(static_cast<int>(origins[key]), static_cast<int>(origin)) << test.what << ": " << key;
    }
  }
}

// The package of a program and a DLL built against a runtime that is not
// packed: one warning for each missing DLL, naming everything that needs
// it, at every report level; an error with --fail-on-missing-dll.
struct missing_runtime {
  application app;
  // Built from `app.folder`, so `app` has to be declared before it.
  fs::path main = app.folder / "viewer.exe";
  // Of the DLLs imported here, KERNEL32.dll is part of Windows and render.dll is packed. That
  // leaves libstdc++-6.dll, needed by both files, and libfoo.dll, needed by render.dll alone.
  missing_runtime() {
    app.tree.write("app/viewer.exe",
                   pe_image::image_with_imports(program({"KERNEL32.dll", "render.dll", "libstdc++-6.dll"})));
    app.tree.write("app/render.dll", pe_image::image_with_imports(library({"libstdc++-6.dll", "libfoo.dll"})));
  }
  std::vector<std::string> arguments(std::vector<std::string> more) const {
    std::vector<std::string> all = app.pack_with(main, app.output);
    all.insert(all.end(), more.begin(), more.end());
    return all;
  }
};

// Both programs share one line, the main program first. The advice to link the runtime in belongs
// to this DLL; the warning for libfoo.dll goes without it.
constexpr char stdcpp_warning[] =
    "feldro-onefile: warning: viewer.exe and render.dll need libstdc++-6.dll, which is neither in the package nor "
    "part of Windows: pack it beside them, or link the mingw-w64 runtime in (-static)\n";
constexpr char foo_warning[] =
    "feldro-onefile: warning: render.dll needs libfoo.dll, which is neither in the package nor part of Windows: "
    "pack it beside the program\n";

TEST(DependencyCheck, WarnsOnceForEachMissingDllAtEveryReportLevel) {
  missing_runtime package;
  for (const char* level : {"--quiet", "--verbose"}) {
    const command_result result = run_packer(package.arguments({level}));
    EXPECT_EQ(result.status, 0) << result.error;
    // Joined into one text, so the two warnings must follow each other directly and in this order.
    EXPECT_NE(result.error.find(std::string(stdcpp_warning) + foo_warning), std::string::npos) << result.error;
    // First and last match at the same place means a single warning. The ", which" is needed
    // because `--verbose` names the DLL again in its import lists.
    EXPECT_EQ(result.error.find("libstdc++-6.dll, which"), result.error.rfind("libstdc++-6.dll, which"))
        << result.error;
    EXPECT_TRUE(fs::is_regular_file(package.app.output));
  }
}

TEST(DependencyCheck, VerboseListsWhatEachProgramImportsFromWhere) {
  missing_runtime package;
  const command_result result = run_packer(package.arguments({"--verbose"}));
  // The list goes to standard error, in the order of the import table, and a packed DLL is shown
  // with the entry that supplies it.
  EXPECT_NE(result.error.find("imports of viewer.exe: KERNEL32.dll (Windows), render.dll (packed: render.dll), "
                              "libstdc++-6.dll (missing)\n"),
            std::string::npos)
      << result.error;
  EXPECT_NE(result.error.find("imports of render.dll: libstdc++-6.dll (missing), libfoo.dll (missing)\n"),
            std::string::npos)
      << result.error;
}

TEST(DependencyCheck, AMissingDllIsAnErrorWhenAsked) {
  missing_runtime package;
  const command_result result = run_packer(package.arguments({"--fail-on-missing-dll"}));
  EXPECT_EQ(result.status, 1);
  // Each DLL is named once, in the order the programs first need it: libstdc++-6.dll from
  // viewer.exe, then libfoo.dll from render.dll.
  EXPECT_NE(result.error.find("feldro-onefile: error: --fail-on-missing-dll: the package's programs need "
                              "libstdc++-6.dll, libfoo.dll, which are neither in the package nor part of Windows\n"),
            std::string::npos)
      << result.error;
  EXPECT_EQ(result.output, "");
  // The check ends the pack with no output file left behind.
  EXPECT_EQ(names_in(package.app.output.parent_path()), "");

  package.app.tree.write("app/libstdc++-6.dll", pe_image::image_with_imports(library({"msvcrt.dll"})));
  package.app.tree.write("app/libfoo.dll", pe_image::image_with_imports(library({})));
  // With both DLLs packed the same command succeeds. The added libstdc++-6.dll is checked as well,
  // and its own import, msvcrt.dll, counts as part of Windows, so no new gap opens.
  const command_result complete = run_packer(package.arguments({"--fail-on-missing-dll"}));
  EXPECT_EQ(complete.status, 0) << complete.error;
  EXPECT_EQ(complete.error.find("warning"), std::string::npos) << complete.error;
}

}  // namespace
