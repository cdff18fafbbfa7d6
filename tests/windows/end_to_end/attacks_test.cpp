#include <gtest/gtest.h>

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cwctype>
#include <set>
#include <string>
#include <vector>

#include "tests/windows/support/cached_launcher.h"
#include "tests/windows/support/launcher_fixture.h"
#include "tests/windows/support/links.h"
#include "tests/windows/support/link_swapper.h"
#include "tests/windows/support/platform.h"

// What a program of the same user, not elevated, tries against the
// elevated packed program, made as such a program would make it.
namespace {

fixture_entry probe() {
  return {L"probe_child.exe", read_test_program(L"probe_child.exe")};
}

std::wstring lower(std::wstring text) {
  std::transform(text.begin(), text.end(), text.begin(), [](wchar_t unit) { return std::towlower(unit); });
  return text;
}

// The DLLs loaded in `process` now, by name, its own image left out.
std::set<std::wstring> loaded_dlls(HANDLE process) {
  HMODULE modules[1024];
  DWORD needed = 0;
  EXPECT_TRUE(EnumProcessModulesEx(process, modules, sizeof modules, &needed, LIST_MODULES_ALL));
  std::set<std::wstring> names;
  for (DWORD index = 1; index < needed / sizeof(HMODULE) && index < std::size(modules); ++index) {
    wchar_t name[MAX_PATH] = {};
    if (GetModuleBaseNameW(process, modules[index], name, MAX_PATH) != 0) {
      names.insert(lower(name));
    }
  }
  return names;
}

// A DLL planted in the folder a program was downloaded to is loaded by
// nothing: not through the launcher's own imports, nor through those of the
// system DLLs it loads. Every name the launcher's process loads is planted.
TEST(Attacks, ADllPlantedBesideTheProgramIsNeverLoaded) {
  launcher_run run(attached_data({probe()}));
  const std::wstring signals = run.scratch.make_directory(L"signals");
  process running(run.options_for({L"wait", signals, L"60000", L"0"}));
  ASSERT_TRUE(wait_for_file(signals + L"\\started"));
  const std::set<std::wstring> names = loaded_dlls(running.handle());
  write_file(signals + L"\\stop", "");
  running.wait();
  ASSERT_TRUE(names.count(L"kernel32.dll") == 1 && names.size() > 3) << "the list is the process's own";
  // What shell32 imports under Wine, whether or not the launcher loads it.
  std::set<std::wstring> planted = names;
  planted.insert({L"shell32.dll", L"shcore.dll", L"shlwapi.dll", L"user32.dll", L"version.dll"});

  const std::wstring folder = run.launcher.substr(0, run.launcher.rfind(L'\\'));
  for (const std::wstring& name : planted) {
    ASSERT_TRUE(CopyFileW(test_program(L"planted_dll.dll").c_str(), (folder + L"\\" + name).c_str(), FALSE)) << name;
  }
  const process_result result = run.run({L"exit", L"7"});
  EXPECT_EQ(result.exit_code, 7u) << result.error;
  std::vector<std::wstring> loaded;
  for (const std::wstring& name : directory_names(folder)) {
    if (name.size() > 7 && name.substr(name.size() - 7) == L".loaded") {
      loaded.push_back(name);
    }
  }
  EXPECT_EQ(loaded, std::vector<std::wstring>{}) << planted.size() << " names planted";
}

// A start that unpacks loads nothing of the shell: the launcher splits its
// command line itself, and shell32 (which brings user32 and, under Wine,
// the GUI side) is left for the cached start, which asks it for the local
// application-data folder.
TEST(Attacks, AStartThatUnpacksLoadsNoShell) {
  launcher_run run(attached_data({probe()}));
  const std::wstring signals = run.scratch.make_directory(L"signals");
  process running(run.options_for({L"wait", signals, L"60000", L"0", L"with arguments", L"\"quoted\""}));
  ASSERT_TRUE(wait_for_file(signals + L"\\started"));
  const std::set<std::wstring> names = loaded_dlls(running.handle());
  write_file(signals + L"\\stop", "");
  EXPECT_EQ(running.wait().exit_code, 0u);
  ASSERT_TRUE(names.count(L"kernel32.dll") == 1) << "the list is the process's own";
  for (const wchar_t* shell : {L"shell32.dll", L"user32.dll", L"shlwapi.dll", L"shcore.dll"}) {
    EXPECT_EQ(names.count(shell), 0u) << shell;
  }
}

constexpr DWORD child_code = 41;
const std::string own_content = "the package's own data";

// The program, its data, and a last entry that is written just before the
// child starts.
std::vector<fixture_entry> package() {
  return {probe(), {L"data\\own.txt", own_content}, {L"zz_last.bin", std::string(1000, 'z')}};
}

// What the attacker puts where it re-points the link: a directory of the
// target's name holding its own program and data under the package's names.
std::wstring make_plant(const scratch_directory& scratch) {
  const std::wstring plant = scratch.make_directory(L"plant");
  write_file(plant + L"\\probe_child.exe", read_test_program(L"intruder.exe"));
  scratch.make_directory(L"plant\\data");
  write_file(plant + L"\\data\\own.txt", "the attacker's data");
  return plant;
}

// A run whose temp folder is a link the attacker owns: re-pointed at its
// own folder, by a process watching the real one (a junction re-pointed on
// Windows, a Linux link by a Linux process under Wine), right after the
// private directory appears there, or once the last file was written in it.
// The package runs from its own files, reads its own data, and writes
// nothing where the link then leads; the attacker's program never runs.
TEST(Attacks, ATempFolderReDirectedAfterThePrivateDirectoryAppearsChangesNothing) {
  if (!link_swapper::available()) {
    GTEST_SKIP() << "no link_swapper in this build";
  }
  for (const wchar_t* moment : {L"", L"zz_last.bin"}) {
    SCOPED_TRACE(std::wstring(L"re-pointed ") + (moment[0] == 0 ? L"when it appears" : L"after its last file"));
    launcher_run run(attached_data(package()));
    const std::wstring signals = run.scratch.make_directory(L"signals");
    const std::wstring real = run.scratch.make_directory(L"temp-real");
    const std::wstring attacker = run.scratch.make_directory(L"attacker");
    const std::wstring link = run.scratch / L"temp-link";
    make_link(real, link);
    const std::wstring plant = make_plant(run.scratch);
    const std::wstring mark = run.scratch / L"intruder-mark";

    link_swapper swapper(signals, real, L"onefile_", moment, plant, link, attacker);
    process_options options = run.options_for({L"own", L"data\\own.txt", signals, L"0", std::to_wstring(child_code)});
    options.environment = {{L"TEMP", link}, {L"TMP", link}, {L"FELDRO_TEST_INTRUDER_MARK", mark}};
    const process_result result = run_process(options);
    std::wstring entry;
    ASSERT_TRUE(swapper.swapped(entry)) << "the link was never re-pointed";

    EXPECT_EQ(result.exit_code, child_code) << result.error;
    EXPECT_FALSE(file_exists(mark)) << "the attacker's program ran";
    const child_view view = read_child_view(signals);
    EXPECT_EQ(view.content, own_content);
    EXPECT_EQ(as_message_text(view.directory), as_message_text(real + L"\\" + entry));
    // The attacker's folder holds what it put there, and nothing of the run.
    EXPECT_EQ(list_directory(attacker), entry);
    EXPECT_EQ(list_directory(attacker + L"\\" + entry), L"data probe_child.exe");
    EXPECT_EQ(read_file(attacker + L"\\" + entry + L"\\probe_child.exe"), read_test_program(L"intruder.exe"));
    EXPECT_EQ(read_file(attacker + L"\\" + entry + L"\\data\\own.txt"), "the attacker's data");
    EXPECT_EQ(list_directory(real), L"") << "the run's own directory is removed";
    remove_without_following(link);
  }
}

// The temp folder itself renamed away once the private directory appears
// in it, and another put at its name holding the attacker's program at the
// directory's name: Windows refuses to rename a folder with a held
// directory below it, Wine does not, and a path taken from the held
// directory may then name the attacker's file. The program started is
// checked against the file the launcher wrote and holds: the attacker's is
// ended before it runs, and the run fails.
TEST(Attacks, ATempFolderSwappedForAnotherStartsNoOtherProgram) {
  if (!runs_under_wine()) {
    GTEST_SKIP() << "Windows refuses the swap itself (NativeOnly.AFolderAboveARunningChildCannotBeRenamed)";
  }
  if (!link_swapper::available()) {
    GTEST_SKIP() << "no link_swapper in this build";
  }
  std::vector<fixture_entry> entries = package();
  // Long enough to unpack that the swap comes first.
  entries.push_back({L"data\\large.bin", std::string(16 << 20, 'l')});
  launcher_run run(attached_data(entries));
  const std::wstring signals = run.scratch.make_directory(L"signals");
  const std::wstring real = run.scratch.make_directory(L"temp-real");
  const std::wstring attacker = run.scratch.make_directory(L"attacker");
  const std::wstring plant = make_plant(run.scratch);
  const std::wstring mark = run.scratch / L"intruder-mark";

  link_swapper swapper(signals, real, L"onefile_", L"", plant, L"", attacker);
  process_options options = run.options_for({L"own", L"data\\own.txt", signals, L"0", std::to_wstring(child_code)});
  options.environment = {{L"TEMP", real}, {L"TMP", real}, {L"FELDRO_TEST_INTRUDER_MARK", mark}};
  const process_result result = run_process(options);
  std::wstring entry;
  ASSERT_TRUE(swapper.swapped(entry)) << "the folders were never swapped";
  EXPECT_FALSE(file_exists(mark)) << "the attacker's program ran";
  EXPECT_EQ(result.exit_code, launcher_failed);
  EXPECT_EQ(result.error.rfind(launch_failure, 0), 0u) << result.error;
  EXPECT_FALSE(file_exists(signals + L"\\own")) << "no program of the package ran either";
  remove_without_following(real + L".moved");
}

// A level of the cache folder's path that the attacker made a link before
// the first start: the start would create, fill and later trust a cache
// folder wherever the link leads. The link is refused as a level; every
// start runs from a per-run directory and writes nothing where it leads.
TEST(Attacks, ALinkAtALevelOfTheCacheFolderIsNeverFollowed) {
  const cached_launcher_run cached(attached_data(package()));
  const std::wstring signals = cached.run.scratch.make_directory(L"signals");
  const std::wstring attacker = cached.run.scratch.make_directory(L"attacker");
  ASSERT_TRUE(CreateDirectoryW(cached.root.substr(0, cached.root.rfind(L'\\')).c_str(), nullptr) ||
              GetLastError() == ERROR_ALREADY_EXISTS);
  ASSERT_TRUE(CreateDirectoryW(cached.root.c_str(), nullptr));
  make_link(attacker, cached.product);
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    DeleteFileW((signals + L"\\own").c_str());
    const process_result result =
        run_process(cached.run.options_for({L"own", L"data\\own.txt", signals, L"0", std::to_wstring(child_code)}));
    EXPECT_EQ(result.exit_code, child_code) << result.error;
    EXPECT_EQ(result.output + result.error, "");
    const child_view view = read_child_view(signals);
    EXPECT_EQ(view.directory.rfind(cached.run.temp + L"\\onefile_", 0), 0u) << as_message_text(view.directory);
    EXPECT_EQ(view.content, own_content);
    EXPECT_EQ(list_directory(attacker), L"") << "nothing is made where the link leads";
    EXPECT_EQ(list_directory(cached.run.temp), L"");
  }
}

}  // namespace
