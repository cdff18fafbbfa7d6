#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "packer/cli/pack_progress.h"

struct pack_options {
  std::filesystem::path main_program;
  std::optional<std::filesystem::path> input_directory;
  std::filesystem::path output;
  std::string company;
  std::optional<std::string> product;  // default: the main program's name without extension
  std::array<std::uint16_t, 4> version = {1, 0, 0, 0};
  std::optional<std::filesystem::path> icon;
  std::optional<std::filesystem::path> splash;  // a PNG shown while the program unpacks
  std::optional<std::string> description;  // default: the product name and " Setup"
  std::string fixed_arguments;  // before the user's on the child's command line, as typed
  std::string execution_level = "requireAdministrator";
  bool console = false;  // the console subsystem instead of the GUI one
  bool cache = false;    // unpack once into a folder of this build's, kept for later starts
  bool json = false;     // one JSON object on standard output at the end
  bool fail_on_missing_dll = false;  // a DLL neither packed nor Windows' ends the pack
  std::vector<std::string> excludes;   // globs of paths under the input left out
  std::vector<std::string> additions;  // "SRC" or "SRC=DEST"
  int level = 0;
  report_level report = report_level::normal;
};

inline constexpr int default_level = 9;
inline constexpr int lowest_level = 1;
inline constexpr int highest_level = 19;

// Reads the options of "feldro-onefile pack"; a usage_error for bad ones.
pack_options parse_pack_options(std::span<const std::string> arguments);

// Makes the executable; a packer_error when it cannot, with no output left.
void pack(const pack_options& options);

extern const char pack_usage[];
extern const char pack_help[];
