// native_benchmark [--runs N] [--percent P]: the unpacking and the cached
// start measured on the machine it runs on, from the test kit's bin\ (the
// Windows packer, the launcher kit in ..\lib, and the benchmark's programs
// beside it), so that a Windows machine gives the figures that Wine cannot.
// It makes a payload of the unpacking benchmark's shape (one binary-like
// file of 256 MiB and 5,000 files of 1 to 64 KiB in 200 directories, both
// scaled to P percent, default 100), packs it at level 9 behind a first
// entry that ends at once, and times, after one warm-up round, N rounds
// (default 5) of:
//   the packed program from its start to its child's start (the unpacking);
//   zstd's own program decoding the same frame to NUL;
//   the same decoded files written from memory on 1, 2 and 4 threads;
//   an empty packed program and its child;
//   the same payload packed with --cache: its first start, its second, and
//   the child started directly;
// then each check of the cache folder. Prints the medians, one per line,
// and the ratios the goals are set on. Everything it makes is in a
// directory of its own in the temp folder and is removed at its end.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "attached/format.h"
#include "bench/windows/median.h"
#include "packer/inspect/packed_executable.h"
#include "packer/io/byte_source.h"
#include "tests/windows/support/process.h"

namespace {

std::wstring quoted(const std::wstring& text) { return quote_command_line({text}); }

process_result run(const std::wstring& command) {
  process_options options;
  options.command_line = command;
  return run_process(options);
}

// The "key=value" words of a program's output.
std::map<std::string, std::string> values_of(const std::string& output) {
  std::map<std::string, std::string> values;
  size_t at = 0;
  while (at < output.size()) {
    const size_t end = output.find_first_of(" \r\n", at);
    const std::string word = output.substr(at, end == std::string::npos ? std::string::npos : end - at);
    const size_t equals = word.find('=');
    if (equals != std::string::npos) {
      values[word.substr(0, equals)] = word.substr(equals + 1);
    }
    at = end == std::string::npos ? output.size() : end + 1;
  }
  return values;
}

[[noreturn]] void fail(const std::wstring& what) {
  std::fwprintf(stderr, L"native_benchmark: %ls\n", what.c_str());
  std::exit(1);
}

// Runs a command that must succeed and print every key asked for.
std::map<std::string, std::string> measured(const std::wstring& command, const std::vector<std::string>& keys) {
  const process_result done = run(command);
  std::map<std::string, std::string> values = values_of(done.output);
  for (const std::string& key : keys) {
    if (done.exit_code != 0 || values.count(key) == 0) {
      fail(L"no " + std::wstring(key.begin(), key.end()) + L" from " + command + L" (exit " +
           std::to_wstring(done.exit_code) + L"): " + std::wstring(done.error.begin(), done.error.end()));
    }
  }
  return values;
}

double number(const std::map<std::string, std::string>& values, const std::string& key) {
  return std::stod(values.at(key));
}

// Seconds from the launcher's start to its child's, on one counter.
double to_child(const std::map<std::string, std::string>& values) {
  return (number(values, "child_start_counter") - number(values, "start_counter")) /
         number(values, "counter_frequency");
}

// A small fast generator: the payload is the same bytes on every run.
struct generator {
  std::uint64_t state = 20261216;
  std::uint64_t next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 2685821657736338717ull;
  }
};

// Blocks of random bytes, of tokens from a small vocabulary and of
// counters, so that the frame compresses about as an application does.
void binary_like(generator& random, const std::vector<std::string>& tokens, size_t size, std::string& out) {
  const std::uint64_t kind = random.next() % 4;
  const size_t start = out.size();
  std::uint32_t counter = static_cast<std::uint32_t>(random.next());
  const std::uint32_t step = static_cast<std::uint32_t>(1 + random.next() % 63);
  while (out.size() - start < size) {
    if (kind == 0) {
      const std::uint64_t word = random.next();
      out.append(reinterpret_cast<const char*>(&word), sizeof word);
    } else if (kind == 3) {
      out.append(reinterpret_cast<const char*>(&counter), sizeof counter);
      counter += step;
    } else {
      out += tokens[random.next() % tokens.size()];
    }
  }
  out.resize(start + size);
}

void write_whole(const std::wstring& path, const std::string& content) {
  std::ofstream file(std::filesystem::path(path), std::ios::binary);
  if (!file.write(content.data(), static_cast<std::streamsize>(content.size()))) {
    fail(L"cannot write " + path);
  }
}

void make_payload(const std::wstring& root, int percent) {
  generator random;
  std::vector<std::string> tokens(256);
  for (std::string& token : tokens) {
    for (int index = 0; index < 2; ++index) {
      const std::uint64_t word = random.next();
      token.append(reinterpret_cast<const char*>(&word), sizeof word);
    }
  }
  CreateDirectoryW(root.c_str(), nullptr);
  CreateDirectoryW((root + L"\\bin").c_str(), nullptr);
  CreateDirectoryW((root + L"\\assets").c_str(), nullptr);
  constexpr size_t block = 64 * 1024;
  const size_t large_size = (256ull << 20) * static_cast<size_t>(percent) / 100 / block * block;
  std::string large;
  large.reserve(large_size + block);
  while (large.size() < large_size) {
    binary_like(random, tokens, block, large);
  }
  write_whole(root + L"\\bin\\engine.dat", large);
  const int small_count = 5000 * percent / 100 > 200 ? 5000 * percent / 100 : 200;
  for (int index = 0; index < small_count; ++index) {
    wchar_t pack[16], group[16], item[32];
    std::swprintf(pack, 16, L"\\pack%02d", index % 25);
    std::swprintf(group, 16, L"\\group%d", index / 25 % 8);
    std::swprintf(item, 32, L"\\item%05d.bin", index);
    const std::wstring directory = root + L"\\assets" + pack;
    CreateDirectoryW(directory.c_str(), nullptr);
    CreateDirectoryW((directory + group).c_str(), nullptr);
    std::string content;
    binary_like(random, tokens, 1024 + random.next() % (63 * 1024), content);
    write_whole(directory + group + item, content);
  }
}

std::wstring directory_of_this_program() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (length == 0 || length == MAX_PATH) {
    fail(L"cannot tell where this program is");
  }
  std::wstring directory(path, length);
  return directory.substr(0, directory.rfind(L'\\'));
}

// Writes the zstd frame of a packed program's attached data to `frame`.
void write_frame(const std::wstring& packed, const std::wstring& frame) {
  const std::filesystem::path path(packed);
  const packed_executable executable(path);
  const file_source file(path);
  const pe::resource_location where = executable.attached_data();
  using namespace attached_format;
  const std::uint64_t frame_bytes = frame_size(where.size);
  std::string bytes(static_cast<size_t>(frame_bytes), '\0');
  file.read(where.offset + header_size, reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), "attached data");
  write_whole(frame, bytes);
}

// A tree gone, quietly when it is not there.
void remove_tree(const std::wstring& path) { run(L"cmd.exe /c rmdir /s /q " + quoted(path) + L" >nul 2>nul"); }

struct rounds {
  std::map<std::string, std::vector<double>> seconds;
  void add(const std::string& what, double value) { seconds[what].push_back(value); }
  double of(const std::string& what) const { return median(seconds.at(what)); }
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  int runs = 5;
  int percent = 100;
  for (int index = 1; index + 1 < argc; index += 2) {
    const std::wstring option = argv[index];
    const int value = _wtoi(argv[index + 1]);
    if (option == L"--runs" && value > 0) {
      runs = value;
    } else if (option == L"--percent" && value > 0 && value <= 100) {
      percent = value;
    } else {
      fail(L"usage: native_benchmark [--runs N] [--percent 1..100]");
    }
  }
  if (argc % 2 == 0) {
    fail(L"usage: native_benchmark [--runs N] [--percent 1..100]");
  }
  const std::wstring bin = directory_of_this_program();
  const std::wstring measure = quoted(bin + L"\\run_measured.exe") + L" ";
  wchar_t temp[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, temp);
  const std::wstring work = std::wstring(temp) + L"feldro-native-bench-" + std::to_wstring(GetCurrentProcessId());
  const std::wstring company = L"feldro-native-bench-" + std::to_wstring(GetCurrentProcessId());
  if (!CreateDirectoryW(work.c_str(), nullptr)) {
    fail(L"cannot make " + work);
  }
  std::printf("making the payload (%d %%)\n", percent);
  make_payload(work + L"\\payload", percent);
  const std::wstring pack = quoted(bin + L"\\feldro-onefile.exe") + L" pack --quiet --level 9 --main " +
                            quoted(bin + L"\\exit_at_once.exe") + L" --output ";
  const std::wstring input = L" --input " + quoted(work + L"\\payload");
  for (const std::wstring& command :
       {pack + quoted(work + L"\\packed.exe") + input, pack + quoted(work + L"\\tiny.exe"),
        pack + quoted(work + L"\\cached.exe") + input + L" --cache --company " + company + L" --product payload"}) {
    if (run(command).exit_code != 0) {
      fail(L"packing failed: " + command);
    }
  }
  try {
    write_frame(work + L"\\packed.exe", work + L"\\frame.zst");
  } catch (const std::exception& error) {
    fail(L"cannot read the attached data: " + std::wstring(error.what(), error.what() + std::strlen(error.what())));
  }
  if (run(quoted(bin + L"\\zstd.exe") + L" -q -d -f " + quoted(work + L"\\frame.zst") + L" -o " +
          quoted(work + L"\\stream.bin"))
          .exit_code != 0) {
    fail(L"zstd could not decode the frame");
  }
  // The cache folder, from what the packer says of it.
  const std::string info = run(quoted(bin + L"\\feldro-onefile.exe") + L" info --json " + quoted(work + L"\\cached.exe")).output;
  const size_t named = info.find("\"cache_folder\": \"");
  if (named == std::string::npos) {
    fail(L"the packer named no cache folder");
  }
  const size_t begin = named + 17;
  std::string folder_text = info.substr(begin, info.find('"', begin) - begin);
  for (size_t at = folder_text.find("\\\\"); at != std::string::npos; at = folder_text.find("\\\\", at + 1)) {
    folder_text.erase(at, 1);
  }
  wchar_t expanded[MAX_PATH];
  const std::wstring folder_pattern(folder_text.begin(), folder_text.end());
  ExpandEnvironmentStringsW(folder_pattern.c_str(), expanded, MAX_PATH);
  const std::wstring folder = expanded;
  const std::wstring build_id = folder.substr(folder.rfind(L'-') + 1);
  const std::wstring company_folder = folder.substr(0, folder.find(company) + company.size());

  rounds timed;
  const std::wstring stream = quoted(work + L"\\stream.bin");
  for (int round = 0; round <= runs; ++round) {
    const auto launcher = measured(measure + quoted(work + L"\\packed.exe"), {"child_start_counter", "start_counter"});
    const auto decoder = measured(measure + quoted(bin + L"\\zstd.exe") + L" -q -d -f " +
                                      quoted(work + L"\\frame.zst") + L" -o NUL",
                                  {"seconds"});
    std::map<std::string, double> writing;
    for (const int writers : {1, 2, 4}) {
      writing["writing on " + std::to_string(writers)] =
          number(measured(quoted(bin + L"\\write_entries.exe") + L" " + stream + L" writers=" + std::to_wstring(writers),
                          {"write_seconds"}),
                 "write_seconds");
    }
    const auto empty = measured(measure + quoted(work + L"\\tiny.exe"), {"child_start_counter"});
    remove_tree(folder);
    const auto first = measured(measure + quoted(work + L"\\cached.exe"), {"child_start_counter"});
    const auto second = measured(measure + quoted(work + L"\\cached.exe"), {"child_start_counter"});
    const auto direct = measured(measure + quoted(bin + L"\\exit_at_once.exe"), {"child_start_counter"});
    if (round == 0) {
      continue;  // the warm-up: the file cache, the first start of each program
    }
    std::printf("round %d done\n", round);
    timed.add("unpacking", to_child(launcher));
    timed.add("launcher to exit", number(launcher, "seconds"));
    timed.add("zstd to NUL", number(decoder, "seconds"));
    for (const auto& [what, value] : writing) {
      timed.add(what, value);
    }
    timed.add("empty launcher", to_child(empty));
    timed.add("first start", to_child(first));
    timed.add("second start", to_child(second));
    timed.add("child directly", to_child(direct));
  }
  const std::string checks =
      run(quoted(bin + L"\\cache_checks.exe") + L" " + quoted(folder) + L" " + build_id).output;
  remove_tree(company_folder);
  remove_tree(work);

  std::printf("medians of %d rounds, seconds\n", runs);
  for (const char* what : {"unpacking", "launcher to exit", "zstd to NUL", "writing on 1", "writing on 2",
                           "writing on 4", "empty launcher", "first start", "second start", "child directly"}) {
    std::printf("  %-40s %8.3f\n", what, timed.of(what));
  }
  std::printf("  %-40s %8.2f (goal 1.2)\n", "unpacking / zstd to NUL", timed.of("unpacking") / timed.of("zstd to NUL"));
  std::printf("  %-40s %8.2f (target 1.3)\n", "second / (child directly + empty)",
              timed.of("second start") / (timed.of("child directly") + timed.of("empty launcher")));
  std::printf("checks of the cache folder, ms: %s", checks.c_str());
  return 0;
}
