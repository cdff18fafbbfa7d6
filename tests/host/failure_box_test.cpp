#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/host/support/application.h"
#include "tests/host/support/packer_run.h"
#include "tests/host/support/crafted_executable.h"
#include "tests/host/support/temporary_tree.h"
#include "tests/host/support/virtual_display.h"
#include "tests/support/pe_image.h"

// A GUI program started from the desktop has no standard handles: the
// launcher's failure then shows in a message box as well, titled with the
// product name. Under Wine on a virtual X display of the test's own.
namespace {

namespace fs = std::filesystem;

command_result run_box_reader(const virtual_display& display, const fs::path& packed, const std::string& handles,
                              const fs::path& directory, const std::string& temp = "Q:\\nowhere") {
  return run_under_wine(windows_build_file("bin/box_reader.exe"), {temp, handles, windows_path(packed)}, directory,
                        {"DISPLAY=" + display.name()});
}

struct box_case {
  const char* what;
  std::uint16_t machine;           // of the main program
  bool damaged;                    // a byte of the attached data changed
  bool temp_exists;                // else Q:\nowhere, which cannot be made
  std::string begins;              // the box: "CAPTION|TEXT", from its start
  std::string ends;                // and its end, before the reader's exit line
};

// The line the launcher prints, with the system's text as the reader can
// read it, and a line of what to do that names the product.
TEST(FailureBox, SaysWhatFailedAndWhatToDo) {
  const virtual_display display;
  ASSERT_NE(display.name(), "") << "no X server could be started (scripts/setup installs xvfb)";
  const box_case cases[] = {
      {"no temp folder", 0x8664, false, false, "box: Box Test|Error, failed to open 'Q:\\nowhere\\onefile_",
       "\\run.exe' for writing.\r\n\r\nBox Test could not write its files into the temporary folder. Make sure "
       "that the TEMP variable names a folder you can write to and that its disk has room, then start Box Test "
       "again.\r\n"},
      {"a damaged file", 0x8664, true, true,
       "box: Box Test|Error, couldn't decode attached data.\r\n\r\nThis copy of Box Test is damaged or incomplete. "
       "Download or copy Box Test again, then start it.\r\n",
       ""},
      {"a program for another machine", 0xAA64, false, true,
       "box: Box Test|Error, couldn't launch child ([Error 193] Bad EXE format for run.exe.)\r\n\r\nrun.exe, the "
       "program inside Box Test, is made for ARM64 computers, which this computer cannot run. Get the Box Test made "
       "for this computer.\r\n",
       ""},
  };
  for (const box_case& test : cases) {
    const application app;
    app.tree.write("app/run.exe", program_headers(512, test.machine));
    std::vector<std::string> arguments = app.pack_arguments();
    arguments.insert(arguments.end(), {"--product", "Box Test", "--execution-level", "asInvoker"});
    ASSERT_EQ(run_packer(arguments).status, 0) << test.what;
    if (test.damaged) {
      std::string image = read_file(app.output);
      const std::optional<std::string> data = pe_image::resource_bytes(image, 10, 27);
      ASSERT_TRUE(data) << test.what;
      const size_t at = image.find(*data) + data->size() / 2;
      image[at] = static_cast<char>(image[at] ^ 0x10);
      std::ofstream(app.output, std::ios::binary | std::ios::trunc) << image;
    }
    const fs::path directory = app.tree / "run";
    fs::create_directories(directory / "temp");
    const command_result shown = run_box_reader(display, app.output, "none", directory,
                                                test.temp_exists ? windows_path(directory / "temp") : "Q:\\nowhere");
    EXPECT_EQ(shown.status, 0) << shown.error;
    EXPECT_EQ(shown.output.rfind(test.begins, 0), 0u) << test.what << ": " << shown.output;
    EXPECT_NE(shown.output.find(test.ends + "exit: 2\r\n"), std::string::npos) << test.what << ": " << shown.output;
  }
}

// With handles (a console, a pipe, a file) it never shows.
TEST(FailureBox, NeverShowsWhereAStandardHandleLeads) {
  const virtual_display display;
  ASSERT_NE(display.name(), "") << "no X server could be started (scripts/setup installs xvfb)";
  const application app;
  std::vector<std::string> arguments = app.pack_arguments();
  arguments.insert(arguments.end(), {"--product", "Box Test"});
  ASSERT_EQ(run_packer(arguments).status, 0);
  const fs::path directory = app.tree / "run";
  fs::create_directories(directory);
  const command_result redirected = run_box_reader(display, app.output, "nul", directory);
  EXPECT_EQ(redirected.output, "no box\r\nexit: 2\r\n") << redirected.error;
}

}  // namespace
