#include <gtest/gtest.h>

#include <windows.h>
#include <bcrypt.h>
#include <lm.h>
#include <sddl.h>

#include <functional>
#include <string>

#include "paths/private_security.h"
#include "tests/support/pe_image.h"
#include "tests/windows/support/launcher_fixture.h"
#include "tests/windows/support/platform.h"

// What only Windows itself can show: each check is skipped under Wine, which
// ignores descriptors (it runs as root), renames folders whose files are
// open and keeps descriptors on every volume. Each also says what else it
// needs (an elevated run) and is skipped with the reason without it.
namespace {

constexpr char wine_renames[] = "Wine renames a folder whatever is open below it";
constexpr char wine_ignores_descriptors[] = "Wine ignores descriptors: every process may write everywhere";
constexpr char wine_keeps_descriptors[] = "Wine reports every volume as one that keeps descriptors";
constexpr char wine_sends_no_console_events[] =
    "Wine delivers no console event from a console (the suite sends them through the system's CtrlRoutine)";
constexpr char needs_elevation[] = "needs an elevated run (run-tests.cmd from an administrator's prompt)";

fixture_entry probe() {
  return {L"probe_child.exe", read_test_program(L"probe_child.exe")};
}

// The exit code of a program started for a check, once it ends (a minute at
// most); its handles closed.
DWORD waited_exit_code(const PROCESS_INFORMATION& information) {
  WaitForSingleObject(information.hProcess, 60000);
  DWORD code = STILL_ACTIVE;
  GetExitCodeProcess(information.hProcess, &code);
  CloseHandle(information.hThread);
  CloseHandle(information.hProcess);
  return code;
}

// What try_write ended with against a run's private directory and against
// the temp folder above it (100: not tried).
struct write_attempts {
  DWORD in_private = 100;
  DWORD in_temp = 100;
};

// Starts a run with its temp folder at `temp` and, while its child waits,
// has `attempt` run try_write against the private directory, then against
// `temp`.
write_attempts attempt_writes_during_a_run(const std::wstring& temp,
                                           const std::function<DWORD(const std::wstring&)>& attempt) {
  launcher_run run(attached_data({probe()}));
  run.options.environment = {{L"TEMP", temp}, {L"TMP", temp}};
  const std::wstring signals = run.scratch.make_directory(L"signals");
  process running(run.options_for({L"wait", signals, L"60000", L"0"}));
  write_attempts result;
  if (wait_for_file(signals + L"\\started")) {
    const std::wstring names = list_directory(temp);
    EXPECT_EQ(names.rfind(L"onefile_", 0), 0u) << as_message_text(names);
    try {
      result.in_private = attempt(temp + L"\\" + names);
      result.in_temp = attempt(temp);
    } catch (const std::runtime_error& error) {
      ADD_FAILURE() << error.what();
    }
  } else {
    ADD_FAILURE() << "the child never started";
  }
  write_file(signals + L"\\stop", "");
  EXPECT_EQ(running.wait().exit_code, 0u);
  return result;
}

// A folder that every user may change, its descriptor given to what is made
// in it, removed at the end: the second user's way to the private
// directory, so that only the private directory's own descriptor stands in
// the way.
class shared_folder {
 public:
  explicit shared_folder(const std::wstring& path) : path_(path) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;FA;;;WD)", SDDL_REVISION_1, &descriptor,
                                                              nullptr)) {
      throw std::runtime_error("no descriptor for the shared folder");
    }
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, FALSE};
    const bool made = CreateDirectoryW(path_.c_str(), &attributes);
    LocalFree(descriptor);
    if (!made) {
      throw std::runtime_error("cannot make the shared folder");
    }
  }
  ~shared_folder() { remove_directory_tree(path_); }
  shared_folder(const shared_folder&) = delete;
  shared_folder& operator=(const shared_folder&) = delete;
  const std::wstring& path() const { return path_; }

 private:
  std::wstring path_;
};

// A local user of no group but Users, with a random password, removed at
// the end.
class second_user {
 public:
  second_user() {
    unsigned char random[12];
    BCryptGenRandom(nullptr, random, sizeof random, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    name_ = L"feldro" + std::to_wstring(GetCurrentProcessId() % 100000);
    password_ = L"Fe1-";
    for (const unsigned char byte : random) {
      password_ += L"0123456789abcdef"[byte >> 4];
      password_ += L"ABCDEFGHIJKLMNOP"[byte & 15];
    }
    USER_INFO_1 user = {};
    user.usri1_name = name_.data();
    user.usri1_password = password_.data();
    user.usri1_priv = USER_PRIV_USER;
    user.usri1_flags = UF_SCRIPT | UF_DONT_EXPIRE_PASSWD;
    status_ = NetUserAdd(nullptr, 1, reinterpret_cast<BYTE*>(&user), nullptr);
  }
  ~second_user() {
    if (status_ == NERR_Success) {
      NetUserDel(nullptr, name_.c_str());
    }
  }
  second_user(const second_user&) = delete;
  second_user& operator=(const second_user&) = delete;
  NET_API_STATUS status() const { return status_; }

  // Runs `program` with `argument` as this user, from `directory`; its exit
  // code.
  DWORD run(const std::wstring& program, const std::wstring& argument, const std::wstring& directory) const {
    std::wstring line = L"\"" + program + L"\" \"" + argument + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION information = {};
    if (!CreateProcessWithLogonW(name_.c_str(), L".", password_.c_str(), 0, program.c_str(), line.data(),
                                 CREATE_NO_WINDOW, nullptr, directory.c_str(), &startup, &information)) {
      throw std::runtime_error("cannot start a program as the second user (error " +
                               std::to_string(GetLastError()) + ")");
    }
    return waited_exit_code(information);
  }

 private:
  std::wstring name_;
  std::wstring password_;
  NET_API_STATUS status_;
};

// On NTFS a folder cannot be renamed while a file below it is open: the
// folders above a running child's directory stay where they are, as the
// held directory itself does under Wine too.
TEST(NativeOnly, AFolderAboveARunningChildCannotBeRenamed) {
  if (runs_under_wine()) {
    GTEST_SKIP() << wine_renames;
  }
  launcher_run run(attached_data({probe()}));
  const std::wstring signals = run.scratch.make_directory(L"signals");
  process running(run.options_for({L"wait", signals, L"60000", L"0"}));
  ASSERT_TRUE(wait_for_file(signals + L"\\started"));
  const std::wstring moved = run.scratch / L"moved-temp";
  const BOOL renamed = MoveFileExW(run.temp.c_str(), moved.c_str(), 0);
  const DWORD error = GetLastError();
  write_file(signals + L"\\stop", "");
  EXPECT_EQ(running.wait().exit_code, 0u);
  EXPECT_FALSE(renamed);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(list_directory(run.temp), L"");
}

// The private directory of an elevated run keeps a second user out, even
// where the folder above it lets every user in: that user can make neither
// a file nor a directory in it, while it can in the folder above (which
// shows that the check would see a write).
TEST(NativeOnly, ASecondUserCannotWriteAnElevatedRunsPrivateDirectory) {
  if (runs_under_wine()) {
    GTEST_SKIP() << wine_ignores_descriptors;
  }
  if (!process_is_elevated()) {
    GTEST_SKIP() << needs_elevation;
  }
  const second_user user;
  ASSERT_EQ(user.status(), static_cast<NET_API_STATUS>(NERR_Success)) << "cannot make a local user";
  const shared_folder shared(L"C:\\feldro-shared-" + std::to_wstring(GetCurrentProcessId()));
  const std::wstring attacker = shared.path() + L"\\try_write.exe";
  ASSERT_TRUE(CopyFileW(test_program(L"try_write.exe").c_str(), attacker.c_str(), FALSE));
  const std::wstring temp = shared.path() + L"\\temp";
  ASSERT_TRUE(CreateDirectoryW(temp.c_str(), nullptr));

  const write_attempts tried = attempt_writes_during_a_run(
      temp, [&](const std::wstring& directory) { return user.run(attacker, directory, shared.path()); });
  EXPECT_EQ(tried.in_temp, 3u) << "the second user could not write where everyone may";
  EXPECT_EQ(tried.in_private, 0u) << "1: a file was made, 2: a directory, 3: both";
}

// A token of this process's user as a program of the user that is not
// elevated has it: Administrators for denying only, privileges dropped,
// medium integrity. Null when the system makes none.
HANDLE not_elevated_token() {
  HANDLE own = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY | TOKEN_ASSIGN_PRIMARY | TOKEN_ADJUST_DEFAULT,
                        &own)) {
    return nullptr;
  }
  BYTE administrators[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof administrators;
  CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size);
  SID_AND_ATTRIBUTES deny_only = {administrators, 0};
  HANDLE limited = nullptr;
  const bool made = CreateRestrictedToken(own, LUA_TOKEN | DISABLE_MAX_PRIVILEGE, 1, &deny_only, 0, nullptr, 0,
                                          nullptr, &limited);
  CloseHandle(own);
  PSID medium = nullptr;
  if (!made || !ConvertStringSidToSidW(L"S-1-16-8192", &medium)) {
    return limited;
  }
  TOKEN_MANDATORY_LABEL label = {{medium, SE_GROUP_INTEGRITY}};
  const bool lowered =
      SetTokenInformation(limited, TokenIntegrityLevel, &label, sizeof label + GetLengthSid(medium));
  LocalFree(medium);
  if (!lowered) {
    CloseHandle(limited);
    return nullptr;
  }
  return limited;
}

// Runs `program` with `argument` under `token`; its exit code.
DWORD run_with_token(HANDLE token, const std::wstring& program, const std::wstring& argument) {
  std::wstring line = L"\"" + program + L"\" \"" + argument + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION information = {};
  if (!CreateProcessAsUserW(token, program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                            nullptr, &startup, &information)) {
    throw std::runtime_error("cannot start a program with the token (error " + std::to_string(GetLastError()) + ")");
  }
  return waited_exit_code(information);
}

// A program of the same user that is not elevated (the program the user
// downloaded, running beside the elevated one) can make nothing in an
// elevated run's private directory: the descriptor grants Administrators,
// which its token only denies, and the high label refuses writes from
// medium integrity. In the temp folder above it, it can.
TEST(NativeOnly, TheSameUserNotElevatedCannotWriteAnElevatedRunsPrivateDirectory) {
  if (runs_under_wine()) {
    GTEST_SKIP() << wine_ignores_descriptors;
  }
  if (!process_is_elevated()) {
    GTEST_SKIP() << needs_elevation;
  }
  const HANDLE token = not_elevated_token();
  ASSERT_NE(token, nullptr) << "no token of the user that is not elevated";
  const scratch_directory scratch;
  const write_attempts tried =
      attempt_writes_during_a_run(scratch.make_directory(L"temp"), [&](const std::wstring& directory) {
        return run_with_token(token, test_program(L"try_write.exe"), directory);
      });
  CloseHandle(token);
  EXPECT_EQ(tried.in_temp, 3u) << "the program could not write where its user may";
  EXPECT_EQ(tried.in_private, 0u) << "1: a file was made, 2: a directory, 3: both";
}

// Runs a diskpart script; whether it succeeded.
bool run_diskpart(const std::wstring& folder, const std::wstring& script) {
  const std::wstring script_file = folder + L"\\diskpart.txt";
  write_file(script_file, std::string(script.begin(), script.end()));
  process_options options;
  options.application = L"C:\\Windows\\System32\\diskpart.exe";
  options.command_line = L"diskpart /s \"" + script_file + L"\"";
  return run_process(options).exit_code == 0;
}

// A FAT volume, in a virtual disk mounted on a folder, detached and removed
// at the end.
class fat_volume {
 public:
  explicit fat_volume(const std::wstring& folder)
      : folder_(folder), disk_(folder + L"\\fat.vhd"), mount_(folder + L"\\mounted") {
    CreateDirectoryW(mount_.c_str(), nullptr);
    made_ = run_diskpart(folder_, L"create vdisk file=\"" + disk_ + L"\" maximum=64 type=expandable\r\n"
                                  L"select vdisk file=\"" + disk_ + L"\"\r\nattach vdisk\r\n"
                                  L"create partition primary\r\nformat fs=fat32 quick label=FELDROFAT\r\n"
                                  L"assign mount=\"" + mount_ + L"\"\r\n");
  }
  ~fat_volume() {
    run_diskpart(folder_, L"select vdisk file=\"" + disk_ + L"\"\r\ndetach vdisk\r\n");
    RemoveDirectoryW(mount_.c_str());
    DeleteFileW(disk_.c_str());
  }
  fat_volume(const fat_volume&) = delete;
  fat_volume& operator=(const fat_volume&) = delete;
  bool made() const { return made_; }
  const std::wstring& mount() const { return mount_; }

 private:
  std::wstring folder_;
  std::wstring disk_;
  std::wstring mount_;
  bool made_;
};

// An elevated run whose temp folder lies on a volume that keeps no
// descriptors (FAT) makes its private directory in the system's temp
// folder instead, where a descriptor protects it.
TEST(NativeOnly, AnElevatedRunWithItsTempOnFatUsesTheSystemsTempFolder) {
  if (runs_under_wine()) {
    GTEST_SKIP() << wine_keeps_descriptors;
  }
  if (!process_is_elevated()) {
    GTEST_SKIP() << needs_elevation;
  }
  const scratch_directory scratch;
  const fat_volume volume(scratch.path());
  ASSERT_TRUE(volume.made()) << "diskpart made no FAT volume";
  const std::wstring temp = volume.mount() + L"\\temp";
  ASSERT_TRUE(CreateDirectoryW(temp.c_str(), nullptr));
  DWORD flags = 0;
  ASSERT_TRUE(GetVolumeInformationW((volume.mount() + L"\\").c_str(), nullptr, 0, nullptr, nullptr, &flags, nullptr, 0));
  ASSERT_EQ(flags & FILE_PERSISTENT_ACLS, 0u) << "the volume keeps descriptors";

  launcher_run run(attached_data({probe(), {L"data\\own.txt", "own"}}));
  run.options.environment = {{L"TEMP", temp}, {L"TMP", temp}};
  const std::wstring signals = run.scratch.make_directory(L"signals");
  const process_result result = run_process(run.options_for({L"own", L"data\\own.txt", signals, L"0", L"0"}));
  EXPECT_EQ(result.exit_code, 0u) << result.error;
  const child_view view = read_child_view(signals);
  EXPECT_EQ(_wcsnicmp(view.directory.c_str(), (system_temp_folder() + L"\\onefile_").c_str(),
                      system_temp_folder().size() + 9),
            0)
      << as_message_text(view.directory);
  EXPECT_EQ(view.content, "own");
  EXPECT_EQ(list_directory(temp), L"");
}

// Ctrl-Break typed in the console a packed console program runs in reaches
// the launcher and its child as the system delivers it: the launcher gives
// the child its grace, removes the private directory and ends.
TEST(NativeOnly, ACtrlBreakInTheConsoleEndsTheRunAndRemovesItsDirectory) {
  if (runs_under_wine()) {
    GTEST_SKIP() << wine_sends_no_console_events;
  }
  if (GetConsoleWindow() == nullptr) {
    AllocConsole();
  }
  launcher_run run(attached_data({probe()}));
  // A console program, as the packer makes one for --console.
  write_file(run.launcher, pe_image::with_subsystem(read_file(run.launcher), IMAGE_SUBSYSTEM_WINDOWS_CUI));
  const std::wstring signals = run.scratch.make_directory(L"signals");
  process_options options = run.options_for({L"wait", signals, L"60000", L"7"});
  for (const auto& [name, value] : options.environment) {
    SetEnvironmentVariableW(name.c_str(), value ? value->c_str() : nullptr);
  }
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION launcher = {};
  // A group of its own, so that the event reaches the run and not this test.
  ASSERT_TRUE(CreateProcessW(options.application.c_str(), options.command_line.data(), nullptr, nullptr, FALSE,
                             CREATE_NEW_PROCESS_GROUP, nullptr, options.current_directory.c_str(), &startup,
                             &launcher));
  const bool started = wait_for_file(signals + L"\\started");
  const bool sent = started && GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, launcher.dwProcessId);
  const bool ended = WaitForSingleObject(launcher.hProcess, 30000) == WAIT_OBJECT_0;
  if (!ended) {
    TerminateProcess(launcher.hProcess, 1);
  }
  CloseHandle(launcher.hThread);
  CloseHandle(launcher.hProcess);
  ASSERT_TRUE(started) << "the child never started";
  EXPECT_TRUE(sent);
  EXPECT_TRUE(ended) << "the launcher did not end within 30 s of the event";
  EXPECT_FALSE(file_exists(signals + L"\\finished")) << "the child waited out its time";
  EXPECT_EQ(list_directory(run.temp), L"");
}

}  // namespace
