#include <gtest/gtest.h>

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cwctype>
#include <set>
#include <string>
#include <vector>

#include "tests/windows/support/launcher_fixture.h"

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

}  // namespace
