#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "child/application_name.h"
#include "child/started_image.h"
#include "handles/open.h"
#include "tests/windows/support/launcher_fixture.h"
#include "tests/windows/support/links.h"

// How the child is started from the folder that was checked: by the path
// the system resolves for the held folder now, and only when the image it
// mapped is the file held.
namespace {

// Room for the program paths handed over.
application_path verbatim;
application_path plain;

HANDLE open_folder(const std::wstring& path) {
  HANDLE folder = nullptr;
  EXPECT_TRUE(NT_SUCCESS(
      open_path(path.c_str(), {FILE_LIST_DIRECTORY | FILE_TRAVERSE, share_all, FILE_OPEN, FILE_DIRECTORY_FILE}, folder)));
  return folder;
}

// Opened through a link, the folder is named where it really lies: a link
// re-pointed afterwards leads elsewhere, the held folder's path does not.
TEST(HeldProgramPath, IsWhereTheHeldFolderLiesNotWhereALinkLeadsNow) {
  const scratch_directory scratch;
  const std::wstring real = scratch.make_directory(L"real");
  const std::wstring other = scratch.make_directory(L"other");
  make_link(real, scratch / L"link");
  const HANDLE folder = open_folder(scratch / L"link");
  remove_without_following(scratch / L"link");
  make_link(other, scratch / L"link");
  EXPECT_EQ(std::wstring(held_program_path(folder, L"bin/tool.exe", L"unused", verbatim, plain)), real + L"\\bin\\tool.exe");
  CloseHandle(folder);
  remove_without_following(scratch / L"link");
}

// A process started suspended from one program is told from another by the
// file of its image, whatever their names.
TEST(StartedImage, IsTheFileHeldAndNoOther) {
  const scratch_directory scratch;
  write_file(scratch / L"program.exe", read_test_program(L"probe_child.exe"));
  write_file(scratch / L"other.exe", read_test_program(L"probe_child.exe"));
  const HANDLE folder = open_folder(scratch.path());
  const HANDLE program = hold_program_file(folder, L"program.exe");
  const HANDLE other = hold_program_file(folder, L"other.exe");
  ASSERT_NE(program, nullptr);
  ASSERT_NE(other, nullptr);
  handle_identity program_identity;
  handle_identity other_identity;
  ASSERT_TRUE(read_identity(program, program_identity) && read_identity(other, other_identity));

  process_options options;
  options.application = scratch / L"program.exe";
  options.command_line = L"program.exe exit 0";
  options.suspended = true;
  process started(options);
  EXPECT_TRUE(started_image_is(started.handle(), program_identity));
  EXPECT_FALSE(started_image_is(started.handle(), other_identity));
  started.resume();
  EXPECT_EQ(started.wait().exit_code, 0u);

  // Held, the program can still be started, and no one can change it.
  EXPECT_EQ(CreateFileW((scratch / L"program.exe").c_str(), GENERIC_WRITE, share_all, nullptr, OPEN_EXISTING, 0,
                        nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_FALSE(MoveFileExW((scratch / L"program.exe").c_str(), (scratch / L"moved.exe").c_str(), 0));
  CloseHandle(program);
  CloseHandle(other);
  CloseHandle(folder);
}

}  // namespace
