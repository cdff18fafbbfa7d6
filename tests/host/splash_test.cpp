#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/host/support/packer_run.h"
#include "tests/host/support/png_file.h"
#include "tests/host/support/temporary_tree.h"
#include "tests/host/support/virtual_display.h"

// What a program packed with --splash shows while it starts, under Wine on
// a virtual X display of each test's own, as a Windows program looking at
// the screen sees it (tests/windows/programs/splash_watcher.cpp). A
// launcher of the tests' own writes each chunk a few milliseconds slower,
// so that some megabytes unpack for seconds.
namespace {

namespace fs = std::filesystem;

constexpr unsigned image_width = 240;
constexpr unsigned image_height = 150;
// The image: its left half red, its right half green, opaque.
constexpr unsigned left_colour = 0xC81E28;
constexpr unsigned right_colour = 0x14A03C;
constexpr unsigned long show_delay_ms = 400;
constexpr unsigned long bar_rows = 4;

std::vector<unsigned char> image_pixels() {
  std::vector<unsigned char> rgba;
  for (unsigned y = 0; y < image_height; ++y) {
    for (unsigned x = 0; x < image_width; ++x) {
      const unsigned colour = x < image_width / 2 ? left_colour : right_colour;
      rgba.insert(rgba.end(), {static_cast<unsigned char>(colour >> 16), static_cast<unsigned char>(colour >> 8),
                               static_cast<unsigned char>(colour), 255});
    }
  }
  return rgba;
}

struct look {
  unsigned long at_ms = 0;
  bool splash = false;
  long x = 0, y = 0, width = 0, height = 0;
  unsigned centre = 0;
  int bar_permille = 0;
  bool foreground = false;
};

struct watched_run {
  long screen_width = 0, screen_height = 0;
  std::vector<look> looks;
  std::optional<unsigned long> child_window_ms;
  std::optional<unsigned long> exit_code;
  std::string output;  // the program's standard output
  std::string report;

  std::vector<look> splash_looks() const {
    std::vector<look> shown;
    std::copy_if(looks.begin(), looks.end(), std::back_inserter(shown), [](const look& seen) { return seen.splash; });
    return shown;
  }
};

watched_run parse_report(const command_result& result, const std::string& report) {
  watched_run run;
  run.output = result.output;
  run.report = report + result.error;
  std::istringstream lines(report);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string first, second;
    words >> first >> second;
    if (first == "screen") {
      run.screen_width = std::stol(second);
      words >> run.screen_height;
    } else if (first == "exit") {
      run.exit_code = std::stoul(second);
    } else if (second == "child-window") {
      run.child_window_ms = std::stoul(first);
    } else if (second == "none" || second == "splash") {
      look seen;
      seen.at_ms = std::stoul(first);
      seen.splash = second == "splash";
      std::string word, centre;
      int foreground = 0;
      if (seen.splash) {
        words >> seen.x >> seen.y >> seen.width >> seen.height >> word >> centre >> word >> seen.bar_permille >>
            word >> foreground;
        seen.centre = static_cast<unsigned>(std::stoul(centre, nullptr, 16));
        seen.foreground = foreground != 0;
      }
      run.looks.push_back(seen);
    }
  }
  return run;
}

// A program that shows a window or none (window_child) and a payload of
// `payload_bytes` zeros, packed with the splash and `options`, by the
// slow launcher or the kit's.
class splash_program {
 public:
  splash_program(size_t payload_bytes, bool slow, const std::vector<std::string>& options,
                 const std::string& main = "bin/window_child.exe") {
    const fs::path app = tree_ / "app";
    fs::create_directories(app);
    fs::copy_file(windows_build_file(main), app / fs::path(main).filename());
    std::ofstream(app / "payload.bin", std::ios::binary) << std::string(payload_bytes, '\0');
    write_png(tree_ / "splash.png", image_width, image_height, image_pixels());
    std::vector<std::string> environment;
    if (slow) {
      fs::create_directories(tree_ / "kit");
      fs::copy_file(windows_build_file("bin/test_launcher_slow_writes.exe"), tree_ / "kit/launcher.exe");
      environment.push_back("FELDRO_ONEFILE_KIT=" + (tree_ / "kit").string());
    }
    fs::create_directories(tree_ / "temp");
    fs::create_directories(tree_ / "run");
    for (const bool with_splash : {true, false}) {
      std::vector<std::string> arguments = {"pack", "--main", (app / fs::path(main).filename()).string(), "--input",
                                            app.string(), "--output", (tree_ / (with_splash ? "with.exe" : "without.exe")).string(),
                                            "--execution-level", "asInvoker"};
      if (with_splash) {
        arguments.insert(arguments.end(), {"--splash", (tree_ / "splash.png").string()});
      }
      arguments.insert(arguments.end(), options.begin(), options.end());
      const command_result packed = run_packer(arguments, environment);
      EXPECT_EQ(packed.status, 0) << packed.error;
    }
  }

  // The packed program started by the watcher with these arguments.
  watched_run watch(const virtual_display& display, const std::vector<std::string>& arguments,
                    bool with_splash = true, const std::string& capture = "-") const {
    const fs::path report = tree_ / "report.txt";
    fs::remove(report);
    std::vector<std::string> command = {windows_path(tree_ / "temp"), windows_path(report), capture,
                                        windows_path(tree_ / (with_splash ? "with.exe" : "without.exe"))};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const command_result result = run_under_wine(windows_build_file("bin/splash_watcher.exe"), command, tree_ / "run",
                                                 {"DISPLAY=" + display.name()});
    return parse_report(result, fs::exists(report) ? read_file(report) : "");
  }

  const temporary_tree& tree() const { return tree_; }

 private:
  temporary_tree tree_;
};

// The capture of the watcher as a PNG for the docs, opaque.
void write_capture_as_png(const fs::path& capture, const fs::path& png) {
  std::ifstream file(capture, std::ios::binary);
  unsigned width = 0, height = 0;
  file >> width >> height;
  file.get();
  std::vector<unsigned char> bgra(static_cast<size_t>(width) * height * 4);
  file.read(reinterpret_cast<char*>(bgra.data()), static_cast<std::streamsize>(bgra.size()));
  std::vector<unsigned char> rgb;
  for (size_t at = 0; at + 4 <= bgra.size(); at += 4) {
    rgb.insert(rgb.end(), {bgra[at + 2], bgra[at + 1], bgra[at]});
  }
  write_rgb_png(png, width, height, rgb);
}

TEST(Splash, ShowsTheImageCentredWithABarThatAdvancesAndGoesAtTheChildsWindow) {
  const virtual_display display;
  ASSERT_NE(display.name(), "") << "no X server could be started (scripts/setup installs xvfb)";
  const splash_program program(24'000'000, true, {});
  const fs::path capture = program.tree() / "capture.raw";
  const watched_run run = program.watch(display, {"window", "1500", "7"}, true, windows_path(capture));
  ASSERT_EQ(run.exit_code, 7u) << run.report;
  const std::vector<look> shown = run.splash_looks();
  ASSERT_GE(shown.size(), 5u) << run.report;
  ASSERT_TRUE(run.child_window_ms.has_value()) << run.report;

  EXPECT_GE(shown.front().at_ms, show_delay_ms) << "shown before its delay";
  int last_bar = 0;
  std::vector<int> part_filled;
  for (const look& seen : shown) {
    SCOPED_TRACE(seen.at_ms);
    EXPECT_EQ(seen.width, static_cast<long>(image_width));
    EXPECT_EQ(seen.height, static_cast<long>(image_height));
    EXPECT_EQ(seen.x, (run.screen_width - seen.width) / 2);
    EXPECT_EQ(seen.y, (run.screen_height - seen.height) / 2);
    EXPECT_FALSE(seen.foreground);
    // A look in the moment the window closes may see the screen already
    // without it; only those before the child's window count.
    if (seen.at_ms >= *run.child_window_ms) {
      continue;
    }
    // Wine maps a layered window before its pixels reach the X screen, though
    // the launcher hands them over before it shows the window: the first
    // look may come in that moment and see its place still black.
    if (&seen == &shown.front() && seen.centre == 0 && seen.bar_permille == 0) {
      continue;
    }
    EXPECT_EQ(seen.centre, right_colour) << run.report;
    EXPECT_GE(seen.bar_permille, last_bar) << "the bar went back";
    if (seen.bar_permille > 0 && seen.bar_permille < 1000 &&
        std::find(part_filled.begin(), part_filled.end(), seen.bar_permille) == part_filled.end()) {
      part_filled.push_back(seen.bar_permille);
    }
    last_bar = seen.bar_permille;
  }
  EXPECT_GE(part_filled.size(), 2u) << "the bar did not advance while it showed";
  EXPECT_GE(last_bar, 950) << "the bar was not full before the child's window";
  EXPECT_LE(shown.back().at_ms, *run.child_window_ms + 1000) << "still there a second after the child's window";

  // The whole image where it shows, but the bar's rows.
  std::ifstream file(capture, std::ios::binary);
  unsigned width = 0, height = 0;
  file >> width >> height;
  file.get();
  ASSERT_EQ(width, image_width);
  ASSERT_EQ(height, image_height);
  std::vector<unsigned char> bgra(static_cast<size_t>(width) * height * 4);
  ASSERT_TRUE(file.read(reinterpret_cast<char*>(bgra.data()), static_cast<std::streamsize>(bgra.size())));
  for (unsigned y = 0; y + bar_rows < height; ++y) {
    for (unsigned x = 0; x < width; ++x) {
      const unsigned char* pixel = &bgra[(static_cast<size_t>(y) * width + x) * 4];
      const unsigned expected = x < image_width / 2 ? left_colour : right_colour;
      ASSERT_EQ(static_cast<unsigned>(pixel[2] << 16 | pixel[1] << 8 | pixel[0]), expected) << x << ", " << y;
    }
  }
  if (const char* screenshot = std::getenv("FELDRO_SPLASH_SCREENSHOT")) {
    write_capture_as_png(capture, screenshot);
  }
}

TEST(Splash, GoesAFewSecondsAfterTheStartOfAChildThatShowsNoWindow) {
  const virtual_display display;
  ASSERT_NE(display.name(), "");
  const splash_program program(12'000'000, true, {});
  const watched_run run = program.watch(display, {"none", "7500", "0"});
  ASSERT_EQ(run.exit_code, 0u) << run.report;
  const std::vector<look> shown = run.splash_looks();
  ASSERT_FALSE(shown.empty()) << run.report;
  ASSERT_FALSE(run.looks.empty());
  const auto full = std::find_if(shown.begin(), shown.end(), [](const look& seen) { return seen.bar_permille == 1000; });
  ASSERT_NE(full, shown.end()) << run.report;
  // It stays beside the child, which starts once the bar is full, and goes
  // about five seconds after the child's start, long before its end.
  EXPECT_GE(shown.back().at_ms - full->at_ms, 3500u) << run.report;
  EXPECT_GE(run.looks.back().at_ms - shown.back().at_ms, 1500u) << run.report;
}

// A cache folder of the tests' own below the local application data of
// Wine's prefix, removed at the end.
class cache_of_tests {
 public:
  explicit cache_of_tests(const temporary_tree& tree) : product_("Splash " + tree.path().filename().string()) {}
  ~cache_of_tests() {
    std::error_code ignored;
    fs::remove_all(local_ / product_, ignored);
    fs::remove(local_, ignored);
  }
  cache_of_tests(const cache_of_tests&) = delete;
  cache_of_tests& operator=(const cache_of_tests&) = delete;
  std::vector<std::string> options() const { return {"--cache", "--company", "feldro-tests", "--product", product_}; }

 private:
  fs::path local_ = windows_build_file("wineprefix/drive_c/users/root/AppData/Local/feldro-tests");
  std::string product_;
};

TEST(Splash, NoneForAQuickStartNorForACachedStartThatUnpacksNothing) {
  const virtual_display display;
  ASSERT_NE(display.name(), "");
  {
    SCOPED_TRACE("a small payload, the kit's launcher");
    const splash_program quick(1000, false, {});
    const watched_run run = quick.watch(display, {"window", "800", "3"});
    EXPECT_EQ(run.exit_code, 3u) << run.report;
    EXPECT_TRUE(run.splash_looks().empty()) << run.report;
  }
  SCOPED_TRACE("a cached program");
  const temporary_tree names;
  const cache_of_tests cache(names);
  const splash_program cached(12'000'000, true, cache.options());
  const watched_run first = cached.watch(display, {"window", "800", "4"});
  EXPECT_EQ(first.exit_code, 4u) << first.report;
  EXPECT_FALSE(first.splash_looks().empty()) << "the first start unpacks and shows it\n" << first.report;
  const watched_run second = cached.watch(display, {"window", "800", "5"});
  EXPECT_EQ(second.exit_code, 5u) << second.report;
  EXPECT_TRUE(second.splash_looks().empty()) << second.report;
}

// A console program may have a splash: what it prints and how it ends are
// the same with and without.
TEST(Splash, AConsoleProgramPrintsAndEndsAlikeWithAndWithoutIt) {
  const virtual_display display;
  ASSERT_NE(display.name(), "");
  const splash_program program(12'000'000, true, {"--console"}, "bin/probe_child.exe");
  const std::vector<std::string> runs[] = {{"print", "hello there"}, {"exit", "0x8000002A"}};
  for (const std::vector<std::string>& arguments : runs) {
    SCOPED_TRACE(arguments.front());
    const watched_run with = program.watch(display, arguments, true);
    const watched_run without = program.watch(display, arguments, false);
    ASSERT_TRUE(with.exit_code.has_value()) << with.report;
    EXPECT_EQ(with.exit_code, without.exit_code);
    EXPECT_EQ(with.output, without.output);
    EXPECT_FALSE(with.splash_looks().empty()) << with.report;
    EXPECT_TRUE(without.splash_looks().empty()) << without.report;
  }
}

}  // namespace
