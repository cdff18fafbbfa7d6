/*
 * Checks the launcher that the packer fills in: texts land in one marked block of the image,
 * blocks of older layouts still read back, texts too long and launchers without one whole block
 * are refused, and the import table stays small. The helpers load a file as bytes, find the block
 * by its marker and read UTF-16 from it, so that a filled launcher can be compared with the built
 * one byte by byte. The reading test needs no launcher: it builds images in memory from the
 * layout's offsets.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "base/built_in_texts_layout.h"
#include "packer/io/byte_source.h"
#include "packer/launcher_kit/launcher_kit.h"
#include "packer/packer_error.h"
#include "tests/host/support/imports.h"
#include "tests/host/support/temporary_tree.h"

namespace {

namespace fs = std::filesystem;
namespace layout = built_in_texts_layout;

// Unsigned bytes matter to text_at: as a signed char, 0xC9 would widen to a negative number and
// spoil the upper half of the unit.
std::vector<unsigned char> bytes_of(const fs::path& path) {
  const std::string text = read_file(path);
  return std::vector<unsigned char>(text.begin(), text.end());
}

// Gives the image's size when the marker does not occur, so a caller must check the result before
// using it as an offset.
size_t block_offset(const std::vector<unsigned char>& image) {
  const auto found = std::search(image.begin(), image.end(), std::begin(layout::marker), std::end(layout::marker));
  return static_cast<size_t>(found - image.begin());
}

// Reads UTF-16 with the low byte first: C9 00 becomes U+00C9. The position is in bytes and the
// length in 16-bit units, and nothing is checked here, so at + 2 * units must not pass the image's
// end.
std::u16string text_at(const std::vector<unsigned char>& image, size_t at, size_t units) {
  std::u16string text;
  for (size_t index = 0; index < units; ++index) {
    text += static_cast<char16_t>(image[at + 2 * index] | image[at + 2 * index + 1] << 8);
  }
  return text;
}

// The kit's launcher as the build made it: one block, with empty texts.
TEST(LauncherKit, WritesTheTextsIntoTheirBlockAndChangesNothingElse) {
  const fs::path kit = launcher_kit_path();
  const std::vector<unsigned char> built = bytes_of(kit);
  const std::u16string product = u"Tool" + std::u16string(56, u' ');
  const std::vector<unsigned char> packed = launcher_with_texts(
      kit, {u"Acme \u00C9t\u00E9", product, u"1.2.3.4", u"Acme\\Tool\\1.2.3.4-00ff", u"00ff", u"0123456789abcdef",
            u"app.py \"two words\"", u"18446744073709551615"});
  ASSERT_EQ(packed.size(), built.size());
  const size_t block = block_offset(built);
  ASSERT_LT(block, built.size());
  EXPECT_EQ(block_offset(packed), block);
  for (size_t index = 0; index < built.size(); ++index) {
    // The block covers block_size bytes counted from the marker's first byte, so the marker itself
    // is left out here; the equal offsets checked above show that it survived.
    if (index < block || index >= block + layout::block_size) {
      ASSERT_EQ(packed[index], built[index]) << "outside the block, at " << index;
    }
  }
  EXPECT_EQ(text_at(built, block + layout::company_offset, layout::company_units),
            std::u16string(layout::company_units, u'\0'));
  const auto field = [&](size_t offset, size_t units, const std::u16string& text) {
    return text_at(packed, block + offset, units) == text + std::u16string(units - text.size(), u'\0');
  };
  EXPECT_TRUE(field(layout::company_offset, layout::company_units, u"Acme \u00C9t\u00E9"));
  EXPECT_TRUE(field(layout::product_offset, layout::product_units, product));
  EXPECT_TRUE(field(layout::version_offset, layout::version_units, u"1.2.3.4"));
  EXPECT_TRUE(field(layout::cache_folder_offset, layout::cache_folder_units, u"Acme\\Tool\\1.2.3.4-00ff"));
  EXPECT_TRUE(field(layout::build_id_offset, layout::build_id_units, u"00ff"));
  EXPECT_TRUE(field(layout::stream_digest_offset, layout::stream_digest_units, u"0123456789abcdef"));
  EXPECT_TRUE(field(layout::fixed_arguments_offset, layout::fixed_arguments_units, u"app.py \"two words\""));
  EXPECT_TRUE(field(layout::unpacked_size_offset, layout::unpacked_size_units, u"18446744073709551615"));
}

// A program packed by an earlier packer keeps its older block: each
// generation reads with the fields it has, the later ones empty.
TEST(LauncherKit, ReadsTheBlockOfEachGeneration) {
  // An older block ends where the first field it lacks would begin, so that field's offset doubles
  // as the block's size. The markers are held as references to arrays, which keeps their length
  // for std::begin and std::end.
  const struct {
    const char (&marker)[16];
    size_t size;
    bool digest;
    bool arguments;
    bool unpacked_size;
  } generations[] = {
      {layout::marker, layout::block_size, true, true, true},
      {layout::marker_before_unpacked_size, layout::unpacked_size_offset, true, true, false},
      {layout::marker_before_arguments, layout::fixed_arguments_offset, true, false, false},
      {layout::marker_before_digest, layout::stream_digest_offset, false, false, false},
  };
  for (const auto& generation : generations) {
    std::vector<unsigned char> image(64, 'x');
    image.insert(image.end(), std::begin(generation.marker), std::end(generation.marker));
    image.resize(64 + generation.size, 0);
    // Writes the low byte of a unit and leaves the high one at zero, which is enough for the ASCII
    // texts used here.
    const auto put = [&](size_t offset, const std::u16string& text) {
      for (size_t index = 0; index < text.size(); ++index) {
        image[64 + offset + 2 * index] = static_cast<unsigned char>(text[index]);
      }
    };
    put(layout::company_offset, u"Acme");
    put(layout::version_offset, u"2.0.0.0");
    put(layout::build_id_offset, u"00ff");
    // The image ends with the block at this point, so writing a field that the generation lacks
    // would run past the vector's end.
    if (generation.digest) {
      put(layout::stream_digest_offset, u"0123456789abcdef");
    }
    if (generation.arguments) {
      put(layout::fixed_arguments_offset, u"app.py");
    }
    if (generation.unpacked_size) {
      put(layout::unpacked_size_offset, u"4096");
    }
    // Bytes that are not zero follow the block: a reader that took an older block for the newest
    // size would return them as text where the checks below expect an empty one.
    image.resize(image.size() + 100, 'y');
    const std::optional<built_in_texts> texts =
        read_built_in_texts(memory_source(image), static_cast<std::uint64_t>(image.size()));
    ASSERT_TRUE(texts.has_value()) << generation.marker;
    EXPECT_EQ(texts->company, u"Acme") << generation.marker;
    EXPECT_EQ(texts->version, u"2.0.0.0") << generation.marker;
    EXPECT_EQ(texts->build_id, u"00ff") << generation.marker;
    EXPECT_EQ(texts->stream_digest, generation.digest ? u"0123456789abcdef" : u"") << generation.marker;
    EXPECT_EQ(texts->fixed_arguments, generation.arguments ? u"app.py" : u"") << generation.marker;
    EXPECT_EQ(texts->unpacked_size, generation.unpacked_size ? u"4096" : u"") << generation.marker;
  }
}

TEST(LauncherKit, TextsThatDoNotFitTheirFieldAreRefused) {
  const fs::path kit = launcher_kit_path();
  // One unit of the field is kept free: with 128 units, 127 letters are the longest company that
  // fits.
  const std::u16string longest(layout::company_units - 1, u'c');
  EXPECT_NO_THROW(launcher_with_texts(kit, {longest, u"p", u"1.0.0.0", {}, {}, {}, {}, {}}));
  try {
    launcher_with_texts(kit, {longest + u"c", u"p", u"1.0.0.0", {}, {}, {}, {}, {}});
    FAIL() << "a company of 128 units was taken";
  } catch (const packer_error& error) {
    EXPECT_EQ(std::string(error.what()),
              "--company is 128 UTF-16 units long; at most 127 fit in the launcher's block of built-in texts");
  }
  EXPECT_THROW(launcher_with_texts(kit, {u"c", std::u16string(layout::product_units, u'p'), u"1.0.0.0", {}, {}, {}, {}, {}}),
               packer_error);
}

TEST(LauncherKit, ALauncherWithoutExactlyOneBlockIsRefused) {
  const temporary_tree tree;
  const std::string marker(std::begin(layout::marker), std::end(layout::marker));
  const std::string block = marker + std::string(layout::block_size - marker.size(), '\0');
  // No marker at all, two whole blocks, and a marker at offset 100 with the file ending right
  // after it, so that the rest of the block is cut off.
  for (const std::string& content : {std::string(4096, 'x'), block + block, std::string(100, 'x') + marker}) {
    const fs::path path = tree.write("launcher.exe", content);
    EXPECT_THROW(launcher_with_texts(path, {u"c", u"p", u"1.0.0.0", {}, {}, {}, {}, {}}), packer_error);
  }
  try {
    launcher_with_texts(tree / "missing.exe", {u"c", u"p", u"1.0.0.0", {}, {}, {}, {}, {}});
    FAIL() << "a missing launcher was taken";
  } catch (const packer_error& error) {
    EXPECT_NE(std::string(error.what()).find("is missing (set FELDRO_ONEFILE_KIT"), std::string::npos);
  }
}

// The launcher runs elevated with a folder the user controls as its
// current one and its temp folder: it imports only DLLs that Windows always
// takes from System32 (shell32 it loads itself, from there alone), and no
// call that looks a file's path up (it opens each base folder once, by
// ntdll, and everything below relative to a handle), nor a load that would
// search the program's folder.
TEST(LauncherKit, ImportsOnlyKnownDllsAndNoCallThatLooksAFilePathUp) {
  const std::map<std::string, std::set<std::string>> imports = imports_of(bytes_of(launcher_kit_path()));
  std::set<std::string> dlls;
  for (const auto& [dll, functions] : imports) {
    dlls.insert(dll);
  }
  // Compared as a whole set, so a new DLL fails the test even if the launcher calls nothing from
  // the list below.
  EXPECT_EQ(dlls, (std::set<std::string>{"ADVAPI32.DLL", "KERNEL32.DLL", "MSVCRT.DLL", "NTDLL.DLL"}));
  ASSERT_TRUE(imports.count("KERNEL32.DLL"));
  // Guards the checks below, which look for absences and would also pass on an import table read
  // as empty.
  EXPECT_TRUE(imports.at("KERNEL32.DLL").count("SetDefaultDllDirectories")) << "the reading is of the real table";
  const char* path_calls[] = {
      "CreateFileA", "CreateFileW", "CreateFile2", "CreateDirectoryA", "CreateDirectoryW", "CreateDirectoryExW",
      "MoveFileW", "MoveFileExW", "DeleteFileW", "RemoveDirectoryW", "CopyFileW", "CopyFileExW", "ReplaceFileW",
      "GetFileAttributesW", "GetFileAttributesExW", "SetFileAttributesW", "FindFirstFileW", "FindFirstFileExW",
      "CreateHardLinkW", "CreateSymbolicLinkW", "GetTempFileNameW", "LoadLibraryA", "LoadLibraryW",
      "_wfopen", "fopen", "_wopen", "_open", "_wmkdir", "_wremove", "remove", "_wrename", "rename", "_wunlink"};
  for (const auto& [dll, functions] : imports) {
    for (const char* call : path_calls) {
      EXPECT_EQ(functions.count(call), 0u) << dll << " " << call;
    }
  }
}

}  // namespace
