/*
 * Runs the packer on generated PNGs and checks the splash it stores, reports or refuses. The pixel
 * generator feeds the PNG writers, the packer runs as a command, and the resource reader then
 * takes the splash back out of the packed executable. The first test recomputes each stored pixel
 * from the generated ones, the second compares the reported size with the stored resource, and the
 * third expects an error and no output file. Each test builds its own application tree, so packed
 * files don't carry over between tests.
 */
#include <gtest/gtest.h>
#include <zstd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "packer/inspect/packed_executable.h"
#include "splash/splash_format.h"
#include "tests/host/support/application.h"
#include "tests/host/support/png_file.h"

// pack --splash: the PNG is decoded at pack time into the pixels a layered
// window takes, in a resource of its own; info tells of it; a file that is
// no fit splash is one clear line.
namespace {

namespace fs = std::filesystem;

// Every kind of alpha, 0 and 255 among them, over colours of every value.
std::vector<unsigned char> pattern(unsigned width, unsigned height, unsigned channels) {
  // Pixels go row by row with their channels together, so pixel (x, y) starts at (y * width + x) *
  // channels. The casts keep the low eight bits: at x = 36, y = 20 red is 272, stored as 16.
  std::vector<unsigned char> pixels;
  for (unsigned y = 0; y < height; ++y) {
    for (unsigned x = 0; x < width; ++x) {
      pixels.push_back(static_cast<unsigned char>(x * 7 + y));
      pixels.push_back(static_cast<unsigned char>(y * 12 + 3));
      pixels.push_back(static_cast<unsigned char>(x * y * 5));
      if (channels == 4) {
        // The first two columns pin the extremes, fully clear and fully opaque, so an image needs
        // a width of at least 2 to hold both. Elsewhere alpha varies: x = 2, y = 0 gives 62.
        pixels.push_back(static_cast<unsigned char>(x == 0 ? 0 : x == 1 ? 255 : (x * 31 + y * 17) % 256));
      }
    }
  }
  return pixels;
}

std::vector<unsigned char> splash_resource(const fs::path& packed) {
  const packed_executable executable(packed);
  // An executable without the resource gives an empty vector, which the tests read as "no splash".
  const auto start = executable.start_of_resource(splash_format::resource_type, splash_format::resource_id, 1 << 26);
  return start ? start->bytes : std::vector<unsigned char>();
}

TEST(SplashOption, StoresThePixelsMultipliedByAlphaInBlueGreenRedAlphaOrder) {
  const struct {
    const char* name;
    unsigned channels;
  } kinds[] = {{"RGBA", 4}, {"RGB", 3}};
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    const application app;
    constexpr unsigned width = 37;
    constexpr unsigned height = 21;
    const std::vector<unsigned char> pixels = pattern(width, height, kind.channels);
    const fs::path png = app.tree / "splash.png";
    if (kind.channels == 4) {
      write_png(png, width, height, pixels);
    } else {
      write_rgb_png(png, width, height, pixels);
    }
    std::vector<std::string> arguments = app.pack_arguments();
    arguments.insert(arguments.end(), {"--splash", png.string()});
    const command_result packed = run_packer(arguments);
    ASSERT_EQ(packed.status, 0) << packed.error;

    const std::vector<unsigned char> resource = splash_resource(app.output);
    // Ends the test on a resource with no data after its header, before the fixed offsets below
    // are read.
    ASSERT_GT(resource.size(), splash_format::header_size);
    EXPECT_EQ(std::string(resource.begin(), resource.begin() + 4), "FSPL");
    // Width and height are 16-bit, low byte first: 37 is stored as 25 00 in hex. The sides differ,
    // so swapping them would fail.
    EXPECT_EQ(resource[4] | resource[5] << 8, static_cast<int>(width));
    EXPECT_EQ(resource[6] | resource[7] << 8, static_cast<int>(height));
    // One byte more than the 3108 expected, so that data one byte too long decodes and shows as a
    // wrong size.
    std::vector<unsigned char> decoded(width * height * 4 + 1);
    const size_t size = ZSTD_decompress(decoded.data(), decoded.size(), resource.data() + 8, resource.size() - 8);
    // An error from zstd comes back as a size_t too, so this one comparison catches both a failure
    // and a wrong length.
    ASSERT_EQ(size, width * height * 4u) << ZSTD_getErrorName(size);
    for (unsigned at = 0; at < width * height; ++at) {
      const unsigned char* in = &pixels[at * kind.channels];
      const double alpha = kind.channels == 4 ? in[3] : 255;
      // Rounds to the nearest value. Pixel 2 has red 14, green 3, blue 0 and alpha 62, so it must
      // be stored as 0, 1, 3, 62; truncating would turn its green into 0. RGB input counts as
      // alpha 255 and keeps its colours.
      const auto times_alpha = [alpha](unsigned char colour) { return std::lround(colour * alpha / 255.0); };
      const unsigned char* out = &decoded[at * 4];
      ASSERT_EQ(out[0], times_alpha(in[2])) << "pixel " << at;
      ASSERT_EQ(out[1], times_alpha(in[1])) << "pixel " << at;
      ASSERT_EQ(out[2], times_alpha(in[0])) << "pixel " << at;
      ASSERT_EQ(out[3], alpha) << "pixel " << at;
    }
  }
}

TEST(SplashOption, InfoShowsItsSizeAndAProgramWithoutOneHasNone) {
  const application app;
  const fs::path png = app.tree / "splash.png";
  write_png(png, 40, 30, pattern(40, 30, 4));
  std::vector<std::string> arguments = app.pack_arguments();
  arguments.insert(arguments.end(), {"--splash", png.string()});
  ASSERT_EQ(run_packer(arguments).status, 0);
  // The size of the stored resource, header and compressed data, not the 4800 bytes of the 40 x 30
  // pixels.
  const std::string size = std::to_string(splash_resource(app.output).size());
  const command_result info = run_packer({"info", app.output.string()});
  EXPECT_NE(info.output.find("\nsplash:             40 x 30 pixels, " + size + " bytes\n"), std::string::npos)
      << info.output;
  const command_result json = run_packer({"info", "--json", app.output.string()});
  EXPECT_NE(json.output.find("\"splash\": \"40 x 30 pixels, " + size + " bytes\""), std::string::npos) << json.output;

  // Packs again without the option: neither a resource nor the word "splash" may remain.
  ASSERT_EQ(run_packer(app.pack_arguments()).status, 0);
  EXPECT_TRUE(splash_resource(app.output).empty());
  EXPECT_EQ(run_packer({"info", app.output.string()}).output.find("splash"), std::string::npos);
}

TEST(SplashOption, AFileThatIsNoFitSplashIsOneClearLineAndNothingIsWritten) {
  const application app;
  const fs::path good = app.tree / "good.png";
  write_png(good, 64, 64, pattern(64, 64, 4));
  const std::string png = read_file(good);
  std::string damaged = png;
  // The image data's zlib header, after the signature and IHDR.
  const size_t data = damaged.find("IDAT") + 4;
  // The low four bits of this byte name the compression method, and 15 is not deflate's 8. The
  // chunk's checksum is left as it was, so it no longer matches either.
  damaged[data] = '\xFF';
  damaged[data + 1] = '\xFF';
  const fs::path narrow = app.tree / "narrow.png";
  // One pixel outside the limits of 16 and 2048, here and in the wide image, while the other side
  // is within them.
  write_png(narrow, 15, 64, pattern(15, 64, 4));
  const fs::path wide = app.tree / "wide.png";
  write_png(wide, 2049, 16, pattern(2049, 16, 4));
  // 57 bytes: a valid header, then image data that claims 2 GiB.
  const std::string claimed = png.substr(0, 33) + std::string("\x80\x00\x00\x00IDAT", 8) + std::string(16, 'x');
  // 16 x 16 pixels whose image data inflates to 64 MiB: each row 65 bytes.
  const std::string inflating = png_with_image_data(16, 16, std::string(64 << 20, '\0'));
  // The cut and damaged files leave the decoder's reason open; the two crafted ones state it in
  // full. For the inflating file, 16 rows of 65 bytes make 1040 bytes the most its pixels can
  // need.
  const struct {
    const char* name;
    fs::path file;
    std::string reason;
  } cases[] = {
      {"a text file", app.tree.write("notes.png", "just some text\n"), "' is not a PNG image"},
      {"a cut PNG", app.tree.write("cut.png", png.substr(0, png.size() / 2)), "' cannot be decoded: "},
      {"damaged data", app.tree.write("damaged.png", damaged), "' cannot be decoded: "},
      {"too narrow", narrow, "' is 15 x 64 pixels; a splash is 16 to 2048 pixels a side"},
      {"too wide", wide, "' is 2049 x 16 pixels; a splash is 16 to 2048 pixels a side"},
      {"a chunk longer than the file", app.tree.write("claimed.png", claimed),
       "' cannot be decoded: a chunk runs past the end of the file"},
      {"image data that inflates beyond its size", app.tree.write("inflating.png", inflating),
       "' cannot be decoded: its image data is damaged or inflates to more than its 16 x 16 pixels hold"},
      {"a missing file", app.tree / "missing.png", "missing.png"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    std::vector<std::string> arguments = app.pack_arguments();
    arguments.insert(arguments.end(), {"--splash", test.file.string()});
    const command_result result = run_packer(arguments);
    expect_one_error_line(result, test.reason);
    // The reason for the missing file is just its name, so this makes sure the message also says
    // what the file was for.
    EXPECT_NE(result.error.find("splash"), std::string::npos) << result.error;
    EXPECT_FALSE(fs::exists(app.output));
  }
}

}  // namespace
