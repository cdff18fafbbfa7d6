#include <gtest/gtest.h>

#include <string>

#include "tests/host/support/crafted_executable.h"
#include "tests/host/support/packer_run.h"
#include "tests/host/support/temporary_tree.h"

namespace {

namespace fs = std::filesystem;

// Windows' own version API, run under Wine, reads the version block of a
// packed executable as the packer meant it.
TEST(VersionBlock, WindowsReadsWhatThePackerWrote) {
  const temporary_tree tree;
  const fs::path program = tree.write("app/viewer.exe", program_headers());
  const fs::path packed = tree / "viewer-setup.exe";
  const command_result pack = run_packer({"pack", "--main", program.string(), "--output", packed.string(),
                                          "--company", "Example Ltd", "--product", "Viewer", "--version",
                                          "2.1.0.65535"});
  ASSERT_EQ(pack.status, 0) << pack.error;

  const command_result shown =
      run_under_wine(windows_build_file("bin/show_version.exe"), {"Z:" + packed.string()}, tree.path());
  EXPECT_EQ(shown.status, 0) << shown.error;
  EXPECT_EQ(shown.output,
            "FileVersion(fixed)=2.1.0.65535\r\n"
            "ProductVersion(fixed)=2.1.0.65535\r\n"
            "FileFlags=0\r\n"
            "FileOS=0x00040004\r\n"
            "FileType=1\r\n"
            "Translation=040904B0\r\n"
            "CompanyName=Example Ltd\r\n"
            "FileDescription=Viewer Setup\r\n"
            "FileVersion=2.1.0.65535\r\n"
            "OriginalFilename=viewer-setup.exe\r\n"
            "ProductName=Viewer\r\n"
            "ProductVersion=2.1.0.65535\r\n");
}

// The image checksum in the header is the one Windows' own imagehlp
// computes over the file, for a plain pack, one with --cache (whose cache
// identity is written after the attached data) and a console program.
TEST(ImageChecksum, IsTheOneWindowsComputes) {
  const temporary_tree tree;
  const fs::path program = tree.write("app/tool.exe", program_headers(7001));
  tree.write("app/data.bin", std::string(12345, 'd'));
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{}, std::vector<std::string>{"--cache"}, std::vector<std::string>{"--console"}}) {
    const fs::path packed = tree / "packed.exe";
    std::vector<std::string> arguments = {"pack", "--main", program.string(), "--input", (tree / "app").string(),
                                          "--output", packed.string()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const command_result pack = run_packer(arguments);
    ASSERT_EQ(pack.status, 0) << pack.error;
    const command_result shown =
        run_under_wine(windows_build_file("bin/show_checksum.exe"), {"Z:" + packed.string()}, tree.path());
    ASSERT_EQ(shown.status, 0) << shown.error;
    const std::string header = shown.output.substr(0, shown.output.find(' '));
    const std::string computed = shown.output.substr(shown.output.find("computed=") + 9, 10);
    EXPECT_EQ(header, "header=" + computed) << shown.output;
    EXPECT_NE(computed, "0x00000000");
    const command_result info = run_packer({"info", packed.string()});
    EXPECT_NE(info.output.find("image checksum:     " + computed + "\n"), std::string::npos) << info.output;
  }
}

}  // namespace
