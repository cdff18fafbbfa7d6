#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "packer/io/file_system.h"

// One file to pack: its name inside the executable and where it comes from.
struct pack_entry {
  std::u16string name;
  std::filesystem::path source;  // with no link in its last component
  std::uint64_t size = 0;
  // The file's identity when it was collected: what is packed must be it.
  file_identity identity;
};

// The entries of a packed program: the main program first, then every
// regular file under `input_directory` by its path relative to it that no
// pattern of `excludes` leaves out, and the files each of `additions`
// ("SRC" or "SRC=DEST") places, all in the order of their UTF-16 names. A
// main program inside the directory keeps its relative name and comes only
// once; one elsewhere goes to the root under its file name. Throws a
// packer_error for a missing or unreadable file, a name the launcher would
// refuse or Windows could not store, an excluded main program, and two names
// that Windows would take for the same file (naming both sources).
// What the --exclude patterns did: the paths below the input directory they
// left out ("/" between levels; a folder stands for all it holds), and the
// patterns, as given, that left out nothing.
struct exclusion_report {
  std::vector<std::string> left_out;
  std::vector<std::string> unused_patterns;
};

std::vector<pack_entry> collect_entries(const std::filesystem::path& main_program,
                                        const std::optional<std::filesystem::path>& input_directory,
                                        const std::vector<std::string>& excludes = {},
                                        const std::vector<std::string>& additions = {},
                                        exclusion_report* report = nullptr);
