/*
 * Runs the packer as a command and reads the folder path and build id back out of the packed file,
 * so `--cache` is judged by what it leaves in the output. The expected id is hashed here from the
 * attached data, apart from the packer's own computation. Other tests feed names and entries that
 * must be refused, and the last one starts a packed program twice under Wine and looks for its
 * folder on disk.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "packer/io/sha256.h"
#include "packer/launcher_kit/launcher_kit.h"
#include "packer/inspect/packed_executable.h"
#include "tests/host/support/application.h"
#include "tests/host/support/packer_run.h"
#include "tests/host/support/temporary_tree.h"

// pack --cache: the folder a packed program keeps its files in, and the
// build id that tells one build's folder from another's.
namespace {

namespace fs = std::filesystem;

// Takes the list by value, so the caller's own stays as it was and can be packed with again; calls
// nest to add options in steps.
std::vector<std::string> with(std::vector<std::string> arguments, const std::vector<std::string>& more) {
  arguments.insert(arguments.end(), more.begin(), more.end());
  return arguments;
}

built_in_texts texts_of(const fs::path& packed) {
  const packed_executable executable(packed);
  const std::optional<built_in_texts> texts = executable.launcher_texts();
  EXPECT_TRUE(texts.has_value());
  return texts.value_or(built_in_texts{});
}

// The first 16 bytes of the SHA-256 of the attached data, as hex digits.
std::u16string build_id_of_attached_data(const fs::path& packed) {
  const packed_executable executable(packed);
  const std::string whole = read_file(packed);
  sha256_hash hash;
  // The rest of the file stays out of the hash: the id is among the launcher's texts, and a hash
  // over those would have to cover itself.
  hash.update(whole.data() + executable.attached_data().offset, executable.attached_data().size);
  const sha256_digest digest = hash.finish();
  const std::string hex = lower_hex(digest.data(), 16);
  // Hex digits are ASCII, so widening each char gives the right UTF-16 text: 16 bytes become 32
  // units.
  return std::u16string(hex.begin(), hex.end());
}

TEST(CacheOption, NamesTheFolderByCompanyProductVersionAndTheBuildOfTheAttachedData) {
  application app;
  const std::vector<std::string> pack = with(app.pack_arguments(), {"--cache", "--company", "Example Ltd", "--product",
                                                                    "Viewer", "--version", "2.1.0.7"});
  ASSERT_EQ(run_packer(pack).status, 0);
  const built_in_texts texts = texts_of(app.output);
  const std::u16string id = build_id_of_attached_data(app.output);
  EXPECT_EQ(texts.build_id, id);
  EXPECT_EQ(texts.cache_folder, u"Example Ltd\\Viewer\\2.1.0.7-" + id);
  const std::string shown(id.begin(), id.end());
  EXPECT_NE(run_packer({"info", app.output.string()}).output.find(
                "cache folder:       %LOCALAPPDATA%\\Example Ltd\\Viewer\\2.1.0.7-" + shown + "\n"),
            std::string::npos);
  // JSON escapes each backslash, so the output holds two where the path has one. This call packs
  // again, over the same output file.
  EXPECT_NE(run_packer(with(pack, {"--json"})).output.find(
                "\"cache_folder\": \"Example Ltd\\\\Viewer\\\\2.1.0.7-" + shown + "\""),
            std::string::npos);

  // The same input, the same bytes; other content, another build.
  const std::string first = read_file(app.output);
  // Compared with the bytes the `--json` run left, so that option must not change the packed file
  // either.
  ASSERT_EQ(run_packer(pack).status, 0);
  EXPECT_TRUE(read_file(app.output) == first);
  std::ofstream(app.data, std::ios::app) << "more";
  ASSERT_EQ(run_packer(pack).status, 0);
  EXPECT_NE(texts_of(app.output).build_id, id);
  // A different id is not enough: it must be the hash of the new attached data.
  EXPECT_EQ(texts_of(app.output).build_id, build_id_of_attached_data(app.output));
}

TEST(CacheOption, WithoutItTheLauncherNamesNoFolder) {
  application app;
  ASSERT_EQ(run_packer(app.pack_arguments()).status, 0);
  EXPECT_EQ(texts_of(app.output).cache_folder, u"");
  EXPECT_EQ(texts_of(app.output).build_id, u"");
  EXPECT_EQ(run_packer({"info", app.output.string()}).output.find("cache folder"), std::string::npos);
  // Without a company, the folder starts with the product.
  ASSERT_EQ(run_packer(with(app.pack_arguments(), {"--cache"})).status, 0);
  // Searching backwards from position 0 can match at the start alone, which makes this a prefix
  // test; the id after the dash is left open.
  EXPECT_EQ(texts_of(app.output).cache_folder.rfind(u"run\\1.0.0.0-", 0), 0u);
}

TEST(CacheOption, NamesThatCannotBeFoldersAreRefused) {
  struct refused {
    std::vector<std::string> options;
    const char* reason;
  };
  // One broken rule per case. The last two reasons stop in mid-sentence, which pins the rule but
  // not the rest of the wording.
  const refused cases[] = {
      {{"--company", "Example: Ltd"}, "--cache: the company 'Example: Ltd' cannot name a folder: it holds a \":\""},
      {{"--company", "Exa/mple"}, "--cache: the company 'Exa/mple' cannot name a folder: it holds a \"\\\" or a \"/\""},
      {{"--product", "CON"}, "--cache: the product 'CON' cannot name a folder: a path component is a Windows device"},
      {{"--product", "Viewer."}, "--cache: the product 'Viewer.' cannot name a folder: a path component ends in"},
      {{"--product", "Vie|wer"}, "--cache: the product 'Vie|wer' cannot name a folder: it holds a character"},
  };
  for (const refused& test : cases) {
    SCOPED_TRACE(test.reason);
    application app;
    expect_one_error_line(run_packer(with(with(app.pack_arguments(), {"--cache"}), test.options)), test.reason);
    // A refused pack leaves nothing in the output folder, not even a partial file; the fresh
    // application of each case keeps this check independent of the others.
    EXPECT_EQ(names_in(app.output.parent_path()), "");
  }
  application app;
  app.tree.write("app/FELDRO-ONEFILE.complete", "a file of the record's name");
  expect_one_error_line(run_packer(with(app.pack_arguments(), {"--cache"})),
                        "--cache: the entry 'FELDRO-ONEFILE.complete' has the name of the cache folder's completion "
                        "record");
  EXPECT_EQ(run_packer(app.pack_arguments()).status, 0) << "without --cache the name is free";
}

// The packer and the kit's launcher agree: the first start unpacks into the
// folder below the local application data, the second starts from it.
TEST(CacheOption, TheExamplePackedWithItStartsFromItsFolderUnderWine) {
  const temporary_tree tree;
  const fs::path app = windows_build_file("examples/hello/app");
  const fs::path output = tree / "hello.exe";
  // The temporary tree's name makes the product, and so the cache folder, this run's own: the
  // first start cannot find a folder an earlier run left.
  const std::string product = "Hello " + tree.path().filename().string();
  ASSERT_EQ(run_packer({"pack", "--main", (app / "hello.exe").string(), "--input", app.string(), "--output",
                        output.string(), "--cache", "--company", "feldro-tests", "--product", product})
                .status,
            0);
  const std::u16string folder = texts_of(output).cache_folder;
  // The program prints where it ran from, so this path proves it started in the cache folder. It
  // expects the Wine prefix to belong to the user root.
  const std::string expected_folder =
      "C:\\users\\root\\AppData\\Local\\" + std::string(folder.begin(), folder.end()) + "\\data\\greeting.txt";
  for (const char* greeted : {"first", "second"}) {
    const command_result result = run_under_wine(output, {greeted}, tree.path());
    EXPECT_EQ(result.status, 0) << result.error;
    EXPECT_EQ(result.output, "Hello, " + std::string(greeted) + "!\r\n(I ran from " + expected_folder + ")\r\n");
  }
  const fs::path local = windows_build_file("wineprefix/drive_c/users/root/AppData/Local/feldro-tests");
  const std::u16string id = texts_of(output).build_id;
  EXPECT_TRUE(fs::is_directory(local / product / ("1.0.0.0-" + std::string(id.begin(), id.end()))));
  fs::remove_all(local / product);
  std::error_code others_left;
  // Removes the company folder only when it is empty; with other folders still in it the call
  // fails, and the error code keeps that from throwing.
  fs::remove(local, others_left);
}

}  // namespace
