/*
 * Runs collect_entries on small trees built on disk and checks either the list it returns or the
 * message of the packer_error it throws. Each test builds its own temporary_tree, so the cases
 * share no files; one test also changes the process's working directory around a single call.
 * names() reduces a result to its UTF-16 names for comparison in exact order, and refusal() turns
 * a throw into text that can be searched.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <unistd.h>

#include <string>
#include <vector>

#include "packer/archive/entry_list.h"
#include "packer/packer_error.h"
#include "tests/host/support/temporary_tree.h"

namespace {

namespace fs = std::filesystem;

// Keeps the order of the entries, so a comparison with an expected list checks the order and
// catches duplicates as well as missing names.
std::vector<std::u16string> names(const std::vector<pack_entry>& entries) {
  std::vector<std::u16string> result;
  for (const pack_entry& entry : entries) {
    result.push_back(entry.name);
  }
  return result;
}

// The packer's message for collecting from this tree, or "" when it works.
std::string refusal(const fs::path& main, const std::optional<fs::path>& directory,
                    const std::vector<std::string>& excludes = {}) {
  // Only packer_error is turned into text; another kind of exception leaves this function and
  // fails the test that called it.
  try {
    collect_entries(main, directory, excludes);
    return "";
  } catch (const packer_error& error) {
    return error.what();
  }
}

// By name alone bin\tool.exe would follow Alpha.txt, so its first place shows that the main
// program is put ahead of the sorted rest, and the exact list shows that it is not repeated there.
TEST(EntryList, MainProgramFirstThenEveryFileByName) {
  const temporary_tree tree;
  tree.write("app/zeta.txt", "z");
  tree.write("app/Alpha.txt", "A");
  tree.write("app/lib/pkg/m.dll", "mm");
  tree.write("app/lib/a.dll", "a");
  tree.write("app/bin/tool.exe", "tool");
  const std::vector<pack_entry> entries = collect_entries(tree / "app/bin/tool.exe", tree / "app");
  const std::vector<std::u16string> expected = {u"bin\\tool.exe", u"Alpha.txt", u"lib\\a.dll",
                                                u"lib\\pkg\\m.dll", u"zeta.txt"};
  EXPECT_EQ(names(entries), expected);
  // Entry 3 is lib\pkg\m.dll, written above with the two bytes "mm". Its name uses backslashes,
  // while its source stays the path on the host's disk.
  EXPECT_EQ(entries[3].size, 2u);
  EXPECT_EQ(entries[3].source, tree / "app/lib/pkg/m.dll");
}

TEST(EntryList, MainProgramOutsideTheDirectoryGoesToTheTop) {
  const temporary_tree tree;
  tree.write("elsewhere/run.exe", "program");
  tree.write("app/run.txt", "data");
  // Only the file name of an outside main program is kept: "elsewhere" does not appear in the
  // entry.
  EXPECT_EQ(names(collect_entries(tree / "elsewhere/run.exe", tree / "app")),
            (std::vector<std::u16string>{u"run.exe", u"run.txt"}));
  EXPECT_EQ(names(collect_entries(tree / "elsewhere/run.exe", std::nullopt)), std::vector<std::u16string>{u"run.exe"});
}

TEST(EntryList, MainProgramGivenByARelativePathIsFoundInsideTheDirectory) {
  const temporary_tree tree;
  tree.write("app/run.exe", "program");
  tree.write("app/data.txt", "data");
  // The working directory belongs to the whole process, so it is saved here and put back before
  // the result is checked; a later test would otherwise start in this tree.
  const fs::path saved = fs::current_path();
  fs::current_path(tree.path());
  // The "./" in the middle must not reach the entry's name, and run.exe must be recognised as the
  // file also found in "app", or it would be listed twice.
  const std::vector<pack_entry> entries = collect_entries("app/./run.exe", fs::path("app"));
  fs::current_path(saved);
  EXPECT_EQ(names(entries), (std::vector<std::u16string>{u"run.exe", u"data.txt"}));
}

TEST(EntryList, OnlyRegularFilesArePacked) {
  const temporary_tree tree;
  tree.write("app/run.exe", "program");
  tree.write("app/real.txt", "real");
  fs::create_directories(tree / "app/empty");
  // A link to a regular file counts as a file and is packed under the link's own name, beside its
  // target. The empty directory above yields no entry.
  fs::create_symlink(tree / "app/real.txt", tree / "app/link.txt");
  // An assertion, because without the FIFO on disk the test would pass without having tried one.
  ASSERT_EQ(mkfifo((tree / "app/fifo").c_str(), 0600), 0);
  EXPECT_EQ(names(collect_entries(tree / "app/run.exe", tree / "app")),
            (std::vector<std::u16string>{u"run.exe", u"link.txt", u"real.txt"}));
}

// One tree that must be refused. The files are relative to app/, and fault only labels a failed
// check.
struct refused_tree {
  const char* fault;
  std::vector<std::string> files;
  const char* message;  // a part of the message that says why
};

TEST(EntryList, RefusesTreesThatWouldNotUnpackAsTheyAre) {
  // Five directories of 250 characters, five separators and the 5 of "x.txt" make 1260 units, past
  // the 1023 allowed, while each component stays short enough for usual Linux file systems to
  // create it.
  const std::string deep = std::string(250, 'd') + "/" + std::string(250, 'e') + "/" + std::string(250, 'f') +
                           "/" + std::string(250, 'g') + "/" + std::string(250, 'h') + "/x.txt";
  // The pairs that differ only in letter case need a case-sensitive file system on the host: there
  // LIB can be a file while lib is a directory, which Windows could not hold side by side.
  const refused_tree cases[] = {
      {"device name", {"CON"}, "device name"},
      {"device name with extension", {"sub/nul.txt"}, "device name"},
      {"alternate data stream", {"a:b"}, "\":\""},
      {"trailing dot", {"readme."}, "ends in \".\""},
      {"trailing space", {"readme "}, "ends in \".\" or a space"},
      {"forbidden character", {"a|b"}, "does not allow"},
      {"backslash in a name", {"a\\b"}, "backslash"},
      {"name over 1023 units", {deep}, "at most 1023"},
      {"names differing in case", {"Read.me", "read.ME"}, "would be the same file on Windows"},
      {"file where a directory is needed", {"LIB", "lib/x.dll"}, "needs a directory of that name"},
      {"main program named like another file", {"RUN.EXE"}, "would be the same file"},
  };
  for (const refused_tree& test : cases) {
    // A new tree for each case, so that the names of one case cannot cause the refusal expected of
    // another.
    const temporary_tree tree;
    tree.write("app/run.exe", "program");
    for (const std::string& file : test.files) {
      tree.write("app/" + file, "x");
    }
    const std::string message = refusal(tree / "app/run.exe", tree / "app");
    // If the tree is accepted, refusal() gives "", in which no expected part is found, so a
    // missing refusal fails here too.
    EXPECT_NE(message.find(test.message), std::string::npos) << test.fault << ": " << message;
  }
}

TEST(EntryList, RefusesAMissingMainProgramOrDirectory) {
  const temporary_tree tree;
  tree.write("app/run.exe", "program");
  EXPECT_NE(refusal(tree / "app/missing.exe", tree / "app").find("does not exist"), std::string::npos);
  EXPECT_NE(refusal(tree / "app/run.exe", tree / "missing").find("--input: the input directory '" +
                                                                  (tree / "missing").string() + "' does not exist"),
            std::string::npos);
  // A path that exists but has the wrong kind gets its own message: here a file is given as the
  // directory, and below a directory as the main program.
  EXPECT_NE(refusal(tree / "app/run.exe", tree / "app/run.exe").find("is not a directory"), std::string::npos);
  EXPECT_NE(refusal(tree / "app", std::nullopt).find("not a regular file"), std::string::npos);
}

TEST(EntryList, RefusesAnInputFileThatCannotBeFollowed) {
  const temporary_tree tree;
  tree.write("app/run.exe", "program");
  // The link can be created although its target does not exist. Unlike a FIFO, which is skipped,
  // it must stop the packing with a message that names the link.
  fs::create_symlink(tree / "app/nowhere.txt", tree / "app/broken.txt");
  const std::string message = refusal(tree / "app/run.exe", tree / "app");
  EXPECT_NE(message.find("broken.txt"), std::string::npos) << message;
}

}  // namespace

namespace {

// A tree with something of every kind that an exclusion can hit.
struct excluding_tree {
  temporary_tree tree;
  // The files are written on construction, so every object starts with the full set. The .pdb
  // files lie at two depths and the .md files at two levels under docs, which tells patterns bound
  // to one level from those that reach any.
  excluding_tree() {
    tree.write("app/run.exe", "run");
    tree.write("app/run.pdb", "symbols");
    tree.write("app/lib/core.dll", "core");
    tree.write("app/lib/core.pdb", "symbols");
    tree.write("app/tests/unit.txt", "test");
    tree.write("app/docs/guide.md", "guide");
    tree.write("app/docs/api/index.md", "index");
    tree.write("app/.cache", "hidden");
  }
};

// The expected list is everything that remains, in order, so a pattern that takes too much fails
// as surely as one that takes too little.
struct exclusion_case {
  std::vector<std::string> excludes;
  std::vector<std::u16string> expected;
};

TEST(EntryList, ExclusionsLeaveOutWhatTheyMatch) {
  const exclusion_case cases[] = {
      {{}, {u"run.exe", u".cache", u"docs\\api\\index.md", u"docs\\guide.md", u"lib\\core.dll", u"lib\\core.pdb",
            u"run.pdb", u"tests\\unit.txt"}},
      {{"*.pdb"}, {u"run.exe", u".cache", u"docs\\api\\index.md", u"docs\\guide.md", u"lib\\core.dll",
                   u"tests\\unit.txt"}},
      {{"tests", "docs/*.md"}, {u"run.exe", u".cache", u"docs\\api\\index.md", u"lib\\core.dll", u"lib\\core.pdb",
                               u"run.pdb"}},
      {{"*.md"}, {u"run.exe", u".cache", u"lib\\core.dll", u"lib\\core.pdb", u"run.pdb", u"tests\\unit.txt"}},
      {{".*", "lib"}, {u"run.exe", u"docs\\api\\index.md", u"docs\\guide.md", u"run.pdb", u"tests\\unit.txt"}},
      // As users write them: letter case, Windows separators, "./", a
      // trailing "/", "**" for any number of levels.
      {{"*.PDB", "DOCS"}, {u"run.exe", u".cache", u"lib\\core.dll", u"tests\\unit.txt"}},
      {{"./docs", "lib/"}, {u"run.exe", u".cache", u"run.pdb", u"tests\\unit.txt"}},
      {{"docs\\api\\index.md", "Lib\\*.pdb"}, {u"run.exe", u".cache", u"docs\\guide.md", u"lib\\core.dll", u"run.pdb",
                                             u"tests\\unit.txt"}},
      {{"**/*.pdb"}, {u"run.exe", u".cache", u"docs\\api\\index.md", u"docs\\guide.md", u"lib\\core.dll",
                      u"tests\\unit.txt"}},
      {{"**/api", "tests/**"}, {u"run.exe", u".cache", u"docs\\guide.md", u"lib\\core.dll", u"lib\\core.pdb",
                                u"run.pdb"}},
      {{"docs/**/*.md"}, {u"run.exe", u".cache", u"lib\\core.dll", u"lib\\core.pdb", u"run.pdb", u"tests\\unit.txt"}},
      // A name without wildcards is matched whole; "\\" before "*" is a
      // separator, as Windows users write it.
      {{"core", "docs\\*"}, {u"run.exe", u".cache", u"lib\\core.dll", u"lib\\core.pdb", u"run.pdb", u"tests\\unit.txt"}},
  };
  for (const exclusion_case& test : cases) {
    const excluding_tree app;
    // The first pattern labels a failure; the check for an empty list is needed because front() on
    // an empty vector is undefined.
    EXPECT_EQ(names(collect_entries(app.tree / "app/run.exe", app.tree / "app", test.excludes)), test.expected)
        << (test.excludes.empty() ? "" : test.excludes.front());
  }
}

TEST(EntryList, TheMainProgramCannotBeExcluded) {
  const excluding_tree app;
  // The message must quote "RUN.*", the pattern that hit, and not "*.txt" before it. It hits
  // run.exe although the letter case differs.
  EXPECT_EQ(refusal(app.tree / "app/run.exe", app.tree / "app", {"*.txt", "RUN.*"}),
            "--exclude 'RUN.*' would leave out the main program '" + (app.tree / "app/run.exe").string() +
                "', which is always packed: make the pattern narrower");
}

// What the patterns did, for --verbose and for the warning of a pattern
// that left nothing out (a typo, or a file that is gone).
TEST(EntryList, TheReportNamesWhatWasLeftOutAndThePatternsThatLeftOutNothing) {
  const excluding_tree app;
  exclusion_report report;
  collect_entries(app.tree / "app/run.exe", app.tree / "app", {"*.pdb", "*.pbd", "docs", "docs/*.md"}, {}, &report);
  // Sorted here so that the check does not depend on the order in which the items were left out;
  // the unused patterns are compared as they come, in the order given.
  std::sort(report.left_out.begin(), report.left_out.end());
  EXPECT_EQ(report.left_out, (std::vector<std::string>{"docs", "lib/core.pdb", "run.pdb"}));
  EXPECT_EQ(report.unused_patterns, (std::vector<std::string>{"*.pbd", "docs/*.md"}));
}

TEST(EntryList, AdditionsArePlacedWhereTheySay) {
  const temporary_tree tree;
  tree.write("app/run.exe", "run");
  const fs::path license = tree.write("elsewhere/LICENSE", "license");
  const fs::path render = tree.write("build/render.dll", "render");
  tree.write("assets/shaders/basic.hlsl", "shader");
  tree.write("assets/logo.png", "logo");
  // Three forms of addition: a plain path goes to the top under its own file name,
  // "=lib/render.dll" gives a file its place and name, and "=data" puts the contents of a
  // directory under data.
  const std::vector<pack_entry> entries =
      collect_entries(tree / "app/run.exe", tree / "app",
                      {}, {license.string(), render.string() + "=lib/render.dll", (tree / "assets").string() + "=data"});
  // Additions are sorted in with the rest, not appended as given. LICENSE comes before data
  // because upper-case letters sort first: "L" is 0x4C and "d" is 0x64.
  EXPECT_EQ(names(entries), (std::vector<std::u16string>{u"run.exe", u"LICENSE", u"data\\logo.png",
                                                          u"data\\shaders\\basic.hlsl", u"lib\\render.dll"}));
  EXPECT_EQ(entries[4].source, render);

  // A directory without "=" keeps its own name as the top level. The trailing "/" matters:
  // filename() of such a path is empty, yet the entries must still begin with assets.
  const std::vector<pack_entry> folder = collect_entries(tree / "app/run.exe", std::nullopt, {}, {(tree / "assets/").string()});
  EXPECT_EQ(names(folder), (std::vector<std::u16string>{u"run.exe", u"assets\\logo.png", u"assets\\shaders\\basic.hlsl"}));
}

struct bad_addition {
  std::string addition;
  std::string reason;
};

TEST(EntryList, AdditionsThatCannotBeAreRefusedWithTheirReason) {
  const temporary_tree tree;
  tree.write("app/run.exe", "run");
  tree.write("app/readme.txt", "inside");
  const fs::path other = tree.write("elsewhere/readme.txt", "outside");
  // The first addition would land at the top as readme.txt, where app/readme.txt already is; the
  // message must give both sources, since the two names alone look the same.
  const bad_addition cases[] = {
      {other.string(), "'readme.txt' (from '" + (tree / "app/readme.txt").string() + "') and 'readme.txt' (from '" +
                           other.string() + "') would be the same file on Windows"},
      {(tree / "missing.txt").string(), "does not exist"},
      {other.string() + "=../up.txt", "the place inside must be a relative path within the program"},
      {other.string() + "=/abs.txt", "the place inside must be a relative path within the program"},
      {other.string() + "=con.txt", "device name"},
  };
  for (const bad_addition& test : cases) {
    try {
      const std::vector<pack_entry> entries = collect_entries(tree / "app/run.exe", tree / "app", {}, {test.addition});
      // Reached only when nothing was thrown. It records the failure without ending the test, so
      // the remaining additions are still tried.
      ADD_FAILURE() << test.addition << " was taken";
    } catch (const packer_error& error) {
      EXPECT_NE(std::string(error.what()).find(test.reason), std::string::npos) << error.what();
    }
  }
}

}  // namespace
