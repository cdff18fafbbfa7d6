#include <gtest/gtest.h>

#include <fstream>
#include <cstdlib>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/support/packer_run.h"
#include "tests/host/support/temporary_tree.h"

// The two release files, unpacked as a user would and used with nothing of
// the build tree: the Debian package into a scratch root (not installed on
// this machine), the zip into a folder under Wine.
namespace {

namespace fs = std::filesystem;

struct example_application {
  temporary_tree tree;
  fs::path folder = fs::path(FELDRO_WINDOWS_BUILD) / "examples/hello/app";
  fs::path run_directory = tree / "run";
  fs::path packed = tree / "hello packed.exe";
  example_application() { fs::create_directories(run_directory); }
};

std::string field(const std::string& package, const std::string& name) {
  return run_command({"dpkg-deb", "--field", package, name}).output;
}

std::string text_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The notices name what the programs link and hold each licence's text.
void expect_notices(const fs::path& notices) {
  const std::string text = text_of(notices);
  for (const char* part : {"zstd", "libmingwex", "winpthreads", "libstdc++", "libgcc", "libssl3",
                           "GCC RUNTIME LIBRARY EXCEPTION", "Redistribution and use in source and binary forms",
                           "License: ZPL-2.1", "GNU GENERAL PUBLIC LICENSE", "stb_image",
                           "Permission is hereby granted, free of charge"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part << " not in " << notices;
  }
}

// Exactly what a packed program must carry: the licences of what the
// launcher links that ask for a notice, and none of the packers' own.
void expect_packed_program_notices(const fs::path& notices) {
  const std::string text = text_of(notices);
  for (const char* part : {"zstd", "Redistribution and use in source and binary forms", "License: ZPL-2.1",
                           "Copyright: 2009-2016 the mingw-w64 project"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part << " not in " << notices;
  }
  for (const char* part : {"stb_image", "GNU GENERAL PUBLIC LICENSE", "libssl3", "Files: mingw-w64-crt"}) {
    EXPECT_EQ(text.find(part), std::string::npos) << part << " in " << notices;
  }
}

TEST(Release, TheDebianPackagePacksAProgramThatRunsFromAScratchRoot) {
  example_application app;
  EXPECT_EQ(fs::path(FELDRO_DEBIAN_PACKAGE).filename(), "feldro-onefile_" FELDRO_VERSION "_amd64.deb");
  EXPECT_EQ(field(FELDRO_DEBIAN_PACKAGE, "Package"), "feldro-onefile\n");
  EXPECT_EQ(field(FELDRO_DEBIAN_PACKAGE, "Version"), FELDRO_VERSION "\n");
  EXPECT_NE(field(FELDRO_DEBIAN_PACKAGE, "Depends").find("libzstd1"), std::string::npos);

  const fs::path root = app.tree / "root";
  ASSERT_EQ(run_command({"dpkg-deb", "-x", FELDRO_DEBIAN_PACKAGE, root.string()}).status, 0);
  for (const char* file : {"usr/bin/feldro-onefile", "usr/lib/feldro-onefile/launcher.exe",
                           "usr/lib/cmake/FeldroOnefile/FeldroOnefileConfig.cmake",
                           "usr/lib/cmake/FeldroOnefile/FeldroOnefileConfigVersion.cmake",
                           "usr/lib/cmake/FeldroOnefile/mingw-w64-x86_64.cmake"}) {
    EXPECT_TRUE(fs::is_regular_file(root / file)) << file;
  }
  const fs::path doc = root / "usr/share/doc/feldro-onefile";
  const std::string copyright = text_of(doc / "copyright");
  EXPECT_EQ(copyright.rfind("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0), 0u);
  EXPECT_NE(copyright.find("License: Zlib\n zlib License\n"), std::string::npos) << copyright;
  EXPECT_NE(copyright.find("Files: usr/lib/feldro-onefile/launcher.exe\n"), std::string::npos) << copyright;
  expect_notices(doc / "THIRD-PARTY-NOTICES.txt");
  expect_packed_program_notices(doc / "NOTICES-FOR-PACKED-PROGRAMS.txt");
  EXPECT_TRUE(fs::is_regular_file(root / "usr/share/feldro-onefile/examples/cmake-project/CMakeLists.txt"));
  // What the README points to stands where its links lead.
  EXPECT_EQ(names_in(doc / "docs"), names_in(fs::path(FELDRO_SOURCE_DIR) / "docs"));
  EXPECT_TRUE(fs::is_regular_file(doc / "docs/images/splash.png")) << "the picture docs/packer.md shows";
  EXPECT_TRUE(fs::is_regular_file(root / "usr/share/feldro-onefile/art/default-icon.png"));
  EXPECT_TRUE(fs::is_regular_file(root / "usr/share/man/man1/feldro-onefile.1.gz"));
  // The packer finds its kit beside itself, not through the build's variable.
  const command_result packing = run_command(
      {(root / "usr/bin/feldro-onefile").string(), "pack", "--main", (app.folder / "hello.exe").string(), "--input",
       app.folder.string(), "--output", app.packed.string()},
      {"FELDRO_ONEFILE_KIT="});
  ASSERT_EQ(packing.status, 0) << packing.error;
  const command_result run = run_under_wine(app.packed, {"package"}, app.run_directory);
  EXPECT_EQ(run.status, 0) << run.error;
  EXPECT_EQ(run.output.rfind("Hello, package!\r\n", 0), 0u) << run.output;
}

// The shell blocks of the README's tutorial, in order, as they stand.
std::string tutorial_script() {
  const std::string readme = text_of(fs::path(FELDRO_SOURCE_DIR) / "README.md");
  const size_t start = readme.find("## Five-minute tutorial");
  const size_t end = readme.find("\n## ", start + 1);
  std::string script = "set -e\n";
  std::istringstream lines(readme.substr(start, end - start));
  bool in_block = false;
  for (std::string line; std::getline(lines, line);) {
    const size_t text = line.find_first_not_of(' ');
    const std::string trimmed = text == std::string::npos ? "" : line.substr(text);
    if (trimmed.rfind("```", 0) == 0) {
      in_block = !in_block && trimmed == "```sh";
      continue;
    }
    if (in_block) {
      script += trimmed + "\n";
    }
  }
  return script;
}

// The tutorial, followed literally from the unpacked Debian package: its
// usr/bin first on PATH, nothing of the build tree but Wine's prefix, in a
// directory of its own.
TEST(Release, TheTutorialRunsAsWrittenFromTheUnpackedDebianPackage) {
  example_application app;
  const fs::path root = app.tree / "root";
  ASSERT_EQ(run_command({"dpkg-deb", "-x", FELDRO_DEBIAN_PACKAGE, root.string()}).status, 0);
  const std::string script = tutorial_script();
  ASSERT_NE(script.find("\"$feldro\" pack"), std::string::npos) << script;
  // The Wine server and its services first, detached from this test's pipes.
  ASSERT_EQ(run_under_wine(app.folder / "hello.exe", {"warm"}, app.run_directory).status, 0);
  const char* path = std::getenv("PATH");
  // What the script's mktemp leaves in the temp folder goes with the tree.
  // Wine keeps its server's directory in TMPDIR: given this one, it would
  // start a second server on the suite's prefix, and the runs of the two
  // would take each other's directories for dead ones (neither server knows
  // the other's processes nor enforces their sharing). So the user's wine
  // is found through a wrapper that gives it the suite's own.
  const fs::path temp = app.tree / "tmp";
  const fs::path wine_wrapper = app.tree.write("wine-wrapper/wine", "#!/bin/sh\nunset TMPDIR\nexec /usr/bin/wine \"$@\"\n");
  fs::permissions(wine_wrapper, fs::perms::owner_all);
  fs::create_directories(temp);
  const command_result run = run_command(
      {"env", "-C", app.run_directory.string(), "bash", "-c", script},
      {"PATH=" + (root / "usr/bin").string() + ":" + wine_wrapper.parent_path().string() + ":" +
           (path != nullptr ? path : "/usr/bin:/bin"),
       "TMPDIR=" + temp.string(),
       "WINEPREFIX=" + windows_build_file("wineprefix").string(), "WINEDEBUG=-all",
       "WINEDLLOVERRIDES=mscoree,mshtml=", "FELDRO_ONEFILE_KIT="});
  ASSERT_EQ(run.status, 0) << script << run.output << run.error;
  EXPECT_NE(run.output.find("Hello, a!"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("Hello, b c!"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("hello.exe  (program)"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("CompanyName:        Example Ltd"), std::string::npos) << run.output;
  EXPECT_TRUE(fs::is_regular_file(app.run_directory / "out/data/greeting.txt"));
}

TEST(Release, TheZipsPackerPacksAProgramThatRunsUnderWine) {
  example_application app;
  EXPECT_EQ(fs::path(FELDRO_WINDOWS_ZIP).filename(), "feldro-onefile-" FELDRO_VERSION "-windows-x64.zip");
  const fs::path unpacked = app.tree / "unzipped";
  fs::create_directories(unpacked);
  ASSERT_EQ(run_command({"env", "-C", unpacked.string(), "cmake", "-E", "tar", "xf", FELDRO_WINDOWS_ZIP}).status, 0);
  const fs::path top = unpacked / ("feldro-onefile-" FELDRO_VERSION);
  EXPECT_EQ(names_in(top),
            "LICENSE.txt NOTICES-FOR-PACKED-PROGRAMS.txt README.md THIRD-PARTY-NOTICES.txt art bin docs examples lib "
            "man");
  EXPECT_EQ(names_in(top / "examples"), "cmake-project hello");
  EXPECT_EQ(names_in(top / "docs"), names_in(fs::path(FELDRO_SOURCE_DIR) / "docs"));
  EXPECT_TRUE(fs::is_regular_file(top / "docs/images/splash.png")) << "the picture docs/packer.md shows";
  EXPECT_EQ(names_in(top / "art"), "default-icon.png");
  EXPECT_NE(text_of(top / "man/feldro-onefile.1").find(".SH PACK\n"), std::string::npos);
  EXPECT_EQ(text_of(top / "LICENSE.txt"), text_of(fs::path(FELDRO_SOURCE_DIR) / "LICENSE"));
  expect_notices(top / "THIRD-PARTY-NOTICES.txt");
  expect_packed_program_notices(top / "NOTICES-FOR-PACKED-PROGRAMS.txt");
  EXPECT_EQ(names_in(top / "lib/cmake/FeldroOnefile"),
            "FeldroOnefileConfig.cmake FeldroOnefileConfigVersion.cmake mingw-w64-x86_64.cmake");
  const command_result packing = run_under_wine(
      top / "bin/feldro-onefile.exe",
      {"pack", "--main", windows_path(app.folder / "hello.exe"), "--input", windows_path(app.folder), "--output",
       windows_path(app.packed)},
      app.run_directory);
  ASSERT_EQ(packing.status, 0) << packing.error;
  const command_result run = run_under_wine(app.packed, {"zip"}, app.run_directory);
  EXPECT_EQ(run.status, 0) << run.error;
  EXPECT_EQ(run.output.rfind("Hello, zip!\r\n", 0), 0u) << run.output;
}

}  // namespace
