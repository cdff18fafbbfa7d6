#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "cache/record_format.h"
#include "tests/support/encoding.h"
#include "tests/support/random_bytes.h"
#include "tests/support/test_scale.h"
#include "tests/windows/support/cached_launcher.h"
#include "tests/windows/support/links.h"
#include "tests/windows/support/system_events.h"

// A program packed with --cache, run as a user runs it: the first start
// unpacks into the build's folder, later starts use it, and a folder that is
// incomplete or not the program's own is never used.
namespace {

constexpr DWORD child_code = 41;
const std::string own_content = "the build's own file";
const std::wstring record_name = reinterpret_cast<const wchar_t*>(cache_record::file_name);

std::vector<fixture_entry> program_entries(const std::string& content = own_content, int more_files = 0) {
  std::vector<fixture_entry> entries = {{L"probe_child.exe", read_test_program(L"probe_child.exe")},
                                        {L"data\\own.txt", content}};
  for (int index = 0; index < more_files; ++index) {
    const std::wstring name = L"data\\" + std::to_wstring(index % 10) + L"\\part" + std::to_wstring(index) + L".bin";
    entries.push_back({name, std::string(100000, static_cast<char>('a' + index % 26)) + std::to_string(index)});
  }
  return entries;
}

// The child reports its directory and file in `signals`, waits up to
// `wait_ms` for a "stop" there, and ends with child_code.
process_options own_file_run(const launcher_run& run, const std::wstring& signals, const std::wstring& wait_ms = L"0",
                             const std::wstring& launcher = L"") {
  process_options options =
      run.options_for({L"own", L"data\\own.txt", signals, wait_ms, std::to_wstring(child_code)});
  if (!launcher.empty()) {
    options.application = launcher;
    options.command_line = quote_command_line({launcher, L"own", L"data\\own.txt", signals, wait_ms,
                                               std::to_wstring(child_code)});
  }
  return options;
}

// A run made again when Wine could not start the child; what the failed
// start left in `temp` (its per-run directory, when it had one) goes first.
process_result run_until_started(const process_options& options, const std::wstring& temp) {
  process_result result = run_process(options);
  if (is_wine_start_failure(result)) {
    for (const std::wstring& name : directory_names(temp)) {
      remove_directory_tree(temp + L"\\" + name);
    }
    result = run_process(options);
  }
  return result;
}

void clear_signals(const std::wstring& signals) {
  for (const wchar_t* name : {L"\\own", L"\\started", L"\\finished", L"\\stop"}) {
    DeleteFileW((signals + name).c_str());
  }
}

// The last levels of `folders`, sorted and joined as list_directory joins.
std::wstring list_directory_of_names(std::vector<std::wstring> folders) {
  std::wstring joined;
  for (std::wstring& folder : folders) {
    folder = folder.substr(folder.rfind(L'\\') + 1);
  }
  std::sort(folders.begin(), folders.end());
  for (const std::wstring& name : folders) {
    joined += (joined.empty() ? L"" : L" ") + name;
  }
  return joined;
}

// A run of the cached program whose child must have run from the folder.
void expect_run_from_cache(const cached_launcher_run& cached, const std::wstring& signals,
                           const std::string& content = own_content) {
  clear_signals(signals);
  const process_result result = run_until_started(own_file_run(cached.run, signals), cached.run.temp);
  ASSERT_EQ(result.exit_code, child_code) << result.error;
  EXPECT_EQ(result.output + result.error, "");
  const child_view view = read_child_view(signals);
  EXPECT_EQ(as_message_text(view.directory), as_message_text(cached.cache_folder));
  EXPECT_EQ(view.content, content);
  EXPECT_EQ(list_directory(cached.run.temp), L"") << "nothing was unpacked into the temp folder";
}

TEST(Cache, TheFirstStartUnpacksIntoTheFolderAndTheSecondWritesNothing) {
  const cached_launcher_run cached(attached_data(program_entries()));
  const std::wstring signals = cached.run.scratch.make_directory(L"signals");
  expect_run_from_cache(cached, signals);
  EXPECT_EQ(list_directory(cached.cache_folder), L"data " + record_name + L" probe_child.exe");
  EXPECT_EQ(read_file(cached.cache_folder + L"\\data\\own.txt"), own_content);
  EXPECT_EQ(directory_names(cached.product).size(), 1u) << "no partial folder is left beside it";

  const std::wstring before = folder_snapshot(cached.root);
  Sleep(50);  // a write now would change a time
  expect_run_from_cache(cached, signals);
  expect_run_from_cache(cached, signals);
  EXPECT_EQ(folder_snapshot(cached.root), before);
}

// The record names the build, then every entry in the order of the attached
// data with its size, as the layout says.
TEST(Cache, TheCompletionRecordNamesTheBuildAndEveryEntryWithItsSize) {
  const std::vector<fixture_entry> entries = program_entries(own_content, 3);
  const cached_launcher_run cached(attached_data(entries));
  const std::wstring signals = cached.run.scratch.make_directory(L"signals");
  expect_run_from_cache(cached, signals);
  const std::string record = read_file(cached.cache_folder + L"\\" + record_name);
  std::vector<encoding::record_entry> listed;
  for (const fixture_entry& entry : entries) {
    listed.push_back({std::u16string(entry.name.begin(), entry.name.end()), entry.content.size()});
  }
  const std::wstring& id = cached_launcher_run::default_build_id;
  const encoding::bytes encoded = encoding::completion_record(std::u16string(id.begin(), id.end()), listed);
  const std::string expected(encoded.begin(), encoded.end());
  EXPECT_EQ(record, expected);
}

// Where a first start is killed: before it has made its partial folder,
// while it unpacks, or once it has renamed it.
enum class kill_moment { starting, unpacking, published };

// Killed at any moment of its first start, the program leaves no folder a
// later start takes for complete: its next start runs as it should. Most
// rounds kill it while it unpacks, once a file chosen at random has appeared
// in its partial folder (a moment of its progress, which a loaded machine
// does not move); a few kill it while it starts, a few once the folder is
// renamed.
TEST(CacheAtScale, AFirstStartKilledAtARandomMomentLeavesNoFolderTakenForComplete) {
  constexpr int files = 200;
  const bytes program = attached_data(program_entries(own_content, files));
  std::mt19937 random(20261217);
  int killed_while_unpacking = 0;
  int unpacking_rounds = 0;
  for (int round = 0; round < scaled(8); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const kill_moment moment = round % 8 == 0   ? kill_moment::starting
                               : round % 8 == 4 ? kill_moment::published
                                                : kill_moment::unpacking;
    const cached_launcher_run cached(program);
    const std::wstring signals = cached.run.scratch.make_directory(L"signals");
    // The launcher and whatever it started die together, as a killed
    // process tree or a lost power supply takes them.
    const HANDLE job = CreateJobObjectW(nullptr, nullptr);
    ASSERT_NE(job, nullptr);
    process_options options = own_file_run(cached.run, signals);
    options.suspended = true;
    process first(options);
    ASSERT_TRUE(AssignProcessToJobObject(job, first.handle()));
    first.resume();
    const ULONGLONG started = GetTickCount64();
    const auto before_long = [started] { return GetTickCount64() - started < 60000; };
    if (moment == kill_moment::starting) {
      ASSERT_TRUE(wait_until_running(first.handle()));
      Sleep(std::uniform_int_distribution<DWORD>(0, 50)(random));
    } else if (moment == kill_moment::published) {
      while (!directory_exists(cached.cache_folder) && before_long()) {
        Sleep(1);
      }
    } else {
      std::vector<std::wstring> partial;
      while ((partial = directory_names(cached.product)).empty() && before_long()) {
        Sleep(1);
      }
      const int chosen = std::uniform_int_distribution<int>(0, files - 1)(random);
      const std::wstring file = cached.product + L"\\" + (partial.empty() ? L"" : partial[0]) + L"\\data\\" +
                                std::to_wstring(chosen % 10) + L"\\part" + std::to_wstring(chosen) + L".bin";
      while (!file_exists(file) && !directory_exists(cached.cache_folder) && before_long()) {
        Sleep(1);
      }
    }
    TerminateJobObject(job, 99);
    terminate_children_of(first.id());
    first.wait();
    CloseHandle(job);
    if (moment == kill_moment::unpacking) {
      ++unpacking_rounds;
      killed_while_unpacking += !directory_exists(cached.cache_folder) ? 1 : 0;
    }
    expect_run_from_cache(cached, signals);
    if (HasFatalFailure()) {
      return;
    }
  }
  EXPECT_GE(killed_while_unpacking, unpacking_rounds * 3 / 4) << "too few rounds ended while the first start unpacked";
}

TEST(Cache, SixteenFirstStartsAtOnceAllRunFromOneFolderAndLeaveNothingElse) {
  const cached_launcher_run cached(attached_data(program_entries(own_content, 30)));
  std::vector<std::wstring> signals;
  std::vector<std::unique_ptr<process>> launchers;
  for (int index = 0; index < 16; ++index) {
    signals.push_back(cached.run.scratch.make_directory(L"signals" + std::to_wstring(index)));
    launchers.push_back(std::make_unique<process>(own_file_run(cached.run, signals.back())));
  }
  int wine_start_failures = 0;
  for (size_t index = 0; index < launchers.size(); ++index) {
    const process_result result = launchers[index]->wait();
    if (is_wine_start_failure(result)) {
      // Wine could not start this one's child (now and then, under load):
      // at most three of the sixteen, each told.
      ++wine_start_failures;
      std::printf("start %zu: Wine could not start the child\n", index);
      continue;
    }
    ASSERT_EQ(result.exit_code, child_code) << result.error;
    const child_view view = read_child_view(signals[index]);
    EXPECT_EQ(as_message_text(view.directory), as_message_text(cached.cache_folder));
    EXPECT_EQ(view.content, own_content);
  }
  EXPECT_LE(wine_start_failures, 3);
  EXPECT_EQ(directory_names(cached.product).size(), 1u) << as_message_text(list_directory(cached.product));
  EXPECT_EQ(list_directory(cached.run.temp), L"");
}

// After a good first start, the folder is changed in one way.
struct spoiled_folder {
  const char* name;
  std::function<void(const cached_launcher_run&)> spoil;
};

// A first start from the folder, then the folder spoiled; false when the
// spoiling itself failed (the test then ends).
bool run_then_spoil(const cached_launcher_run& cached, const std::wstring& signals, const spoiled_folder& test) {
  expect_run_from_cache(cached, signals);
  test.spoil(cached);
  return !testing::Test::HasFatalFailure();
}

// A run of the cached program whose child must have run from a per-run
// directory, the cache left aside.
void expect_run_without_cache(const cached_launcher_run& cached, const std::wstring& signals) {
  clear_signals(signals);
  const process_result result = run_until_started(own_file_run(cached.run, signals), cached.run.temp);
  EXPECT_EQ(result.exit_code, child_code) << result.error;
  EXPECT_EQ(result.output + result.error, "");
  const child_view view = read_child_view(signals);
  EXPECT_EQ(view.directory.rfind(cached.run.temp + L"\\onefile_", 0), 0u) << as_message_text(view.directory);
  EXPECT_EQ(view.content, own_content);
  EXPECT_EQ(list_directory(cached.run.temp), L"") << "the per-run directory is removed";
}

// What the files of the record are, sizes and contents, as the first start
// wrote them.
std::string listed_contents(const cached_launcher_run& cached) {
  std::string contents;
  for (const fixture_entry& entry : program_entries()) {
    contents += read_file(cached.cache_folder + L"\\" + entry.name) + "\n";
  }
  return contents;
}

// A folder that is not the program's own, or that no start can tell
// complete, is never used and never touched: the start runs as without
// the cache.
TEST(Cache, AFolderThatIsNotTheProgramsOwnIsNeitherUsedNorTouched) {
  const spoiled_folder cases[] = {
      {"the record missing",
       [](const cached_launcher_run& cached) { DeleteFileW((cached.cache_folder + L"\\" + record_name).c_str()); }},
      {"the record naming another build",
       [](const cached_launcher_run& cached) {
         std::string record = read_file(cached.cache_folder + L"\\" + record_name);
         record[cache_record::build_id_offset] = record[cache_record::build_id_offset] == '0' ? '1' : '0';
         write_file(cached.cache_folder + L"\\" + record_name, record);
       }},
      {"a link at the folder's name",
       [](const cached_launcher_run& cached) {
         const std::wstring moved = cached.product + L"\\moved";
         ASSERT_TRUE(MoveFileExW(cached.cache_folder.c_str(), moved.c_str(), 0));
         make_link(moved, cached.product + L"\\" +
                                                cached.cache_folder.substr(cached.cache_folder.rfind(L'\\') + 1));
       }},
      {"a link at the level above the folder, to where the level now is",
       [](const cached_launcher_run& cached) {
         const std::wstring moved = cached.root + L"\\moved product";
         ASSERT_TRUE(MoveFileExW(cached.product.c_str(), moved.c_str(), 0));
         make_link(moved, cached.product);
       }},
      {"a file at the level above the folder",
       [](const cached_launcher_run& cached) {
         ASSERT_TRUE(MoveFileExW(cached.product.c_str(), (cached.root + L"\\moved product").c_str(), 0));
         write_file(cached.product, "a file where a level is");
       }},
      {"a folder someone else made, holding the same files and a file less",
       [](const cached_launcher_run& cached) {
         const std::wstring moved = cached.product + L"\\moved";
         ASSERT_TRUE(MoveFileExW(cached.cache_folder.c_str(), moved.c_str(), 0));
         CreateDirectoryW(cached.cache_folder.c_str(), nullptr);
         CreateDirectoryW((cached.cache_folder + L"\\data").c_str(), nullptr);
         for (const std::wstring& name : {std::wstring(L"probe_child.exe"), record_name}) {
           write_file(cached.cache_folder + L"\\" + name, read_file(moved + L"\\" + name));
         }
       }},
  };
  for (const spoiled_folder& test : cases) {
    SCOPED_TRACE(test.name);
    const cached_launcher_run cached(attached_data(program_entries()));
    const std::wstring signals = cached.run.scratch.make_directory(L"signals");
    if (!run_then_spoil(cached, signals, test)) {
      return;
    }
    const std::wstring before = folder_snapshot(cached.root);
    expect_run_without_cache(cached, signals);
    EXPECT_EQ(folder_snapshot(cached.root), before) << "the folder is left as it was";
  }
}

// The program's own folder with a file gone (a cleaner), a file changed,
// or files the program wrote beside its own: the start writes again what
// is missing or changed, in place, and runs from the folder; the next
// start writes nothing; what the program wrote stays.
TEST(Cache, AnOwnFolderThatLostOrChangedFilesIsHealedInPlace) {
  const spoiled_folder cases[] = {
      {"a file missing",
       [](const cached_launcher_run& cached) { DeleteFileW((cached.cache_folder + L"\\data\\own.txt").c_str()); }},
      {"a size changed",
       [](const cached_launcher_run& cached) { write_file(cached.cache_folder + L"\\data\\own.txt", own_content + "!"); }},
      {"the program missing and a directory of the record gone",
       [](const cached_launcher_run& cached) {
         DeleteFileW((cached.cache_folder + L"\\probe_child.exe").c_str());
         DeleteFileW((cached.cache_folder + L"\\data\\own.txt").c_str());
         RemoveDirectoryW((cached.cache_folder + L"\\data").c_str());
       }},
      {"a settings file and a log directory written beside the program",
       [](const cached_launcher_run& cached) {
         write_file(cached.cache_folder + L"\\settings.ini", "[window]\nwidth=640\n");
         CreateDirectoryW((cached.cache_folder + L"\\logs").c_str(), nullptr);
         write_file(cached.cache_folder + L"\\logs\\today.log", "started");
         write_file(cached.cache_folder + L"\\data\\own.txt.bak", "a copy");
       }},
  };
  for (const spoiled_folder& test : cases) {
    SCOPED_TRACE(test.name);
    const cached_launcher_run cached(attached_data(program_entries()));
    const std::wstring signals = cached.run.scratch.make_directory(L"signals");
    expect_run_from_cache(cached, signals);
    const std::string as_written = listed_contents(cached);
    test.spoil(cached);
    const std::wstring added = folder_snapshot(cached.cache_folder);
    expect_run_from_cache(cached, signals);
    EXPECT_EQ(listed_contents(cached), as_written);
    const std::wstring healed = folder_snapshot(cached.root);
    expect_run_from_cache(cached, signals);
    EXPECT_EQ(folder_snapshot(cached.root), healed) << "the start after the healing one writes nothing";
    if (std::string(test.name).find("settings") != std::string::npos) {
      EXPECT_EQ(folder_snapshot(cached.cache_folder), added) << "the program's own files stay, untouched";
    }
    EXPECT_EQ(directory_names(cached.product).size(), 1u) << as_message_text(list_directory(cached.product));
  }
}

// A damaged download of the program (one bit of a library's bytes, at the
// same size) finds the folder missing that library: its heal decodes the
// whole stream before anything reaches the folder, fails the digest and
// ends as a damaged file does. The folder is as it was, and the genuine
// program's next start heals it with the genuine bytes.
TEST(Cache, AHealFromADamagedCopyPutsNothingInTheFolder) {
  // Large enough that whole blocks of it lie in the frame as they are.
  const std::string library = random_bytes(1 << 18, 30);
  std::vector<fixture_entry> entries = program_entries();
  entries.push_back({L"lib\\plugin.dll", library});
  const cached_launcher_run cached(attached_data(entries), cached_launcher_run::default_build_id,
                                   test_launcher_image, stream_digest(entries));
  const std::wstring signals = cached.run.scratch.make_directory(L"signals");
  const std::wstring plugin = cached.cache_folder + L"\\lib\\plugin.dll";
  expect_run_from_cache(cached, signals);
  // Compared whole: a failure would print the bytes.
  ASSERT_TRUE(read_file(plugin) == library);

  std::string damaged = read_file(cached.run.launcher);
  const std::string sample = library.substr(100000, 64);
  const size_t stored = damaged.find(sample);
  ASSERT_NE(stored, std::string::npos) << "the library's bytes are stored as they are";
  damaged[stored + 10] = static_cast<char>(damaged[stored + 10] ^ 0x04);
  const std::wstring download = cached.run.scratch / L"downloaded.exe";
  write_file(download, damaged);
  ASSERT_TRUE(DeleteFileW(plugin.c_str()));
  const std::wstring before = folder_snapshot(cached.cache_folder);

  clear_signals(signals);
  process_options options = own_file_run(cached.run, signals, L"0", download);
  const process_result failed = run_process(options);
  EXPECT_EQ(failed.exit_code, launcher_failed);
  EXPECT_EQ(failed.output, decode_failure);
  EXPECT_FALSE(file_exists(signals + L"\\started")) << "the damaged copy's child never ran";
  EXPECT_EQ(folder_snapshot(cached.cache_folder), before) << "nothing of the damaged stream is in the folder";

  clear_signals(signals);
  const process_result genuine = run_until_started(
      cached.run.options_for({L"own", L"lib\\plugin.dll", signals, L"0", std::to_wstring(child_code)}),
      cached.run.temp);
  ASSERT_EQ(genuine.exit_code, child_code) << genuine.error;
  EXPECT_TRUE(read_child_view(signals).content == library) << "the genuine program loads the genuine bytes";
  EXPECT_TRUE(read_file(plugin) == library);
  EXPECT_EQ(list_directory(cached.product), cached.cache_folder.substr(cached.cache_folder.rfind(L'\\') + 1))
      << "what the damaged copy's heal left beside the folder went with the next start";
}

// A file of the folder replaced by a link to a file elsewhere, of another
// size: the heal replaces the name and never writes through it.
TEST(Cache, AHealReplacesALinkedNameAndNeverWritesThroughIt) {
  const scratch_directory outside_area;
  const std::wstring outside = outside_area.make_directory(L"outside") + L"\\kept.txt";
  const spoiled_folder cases[] = {
      {"a hard link",
       [outside](const cached_launcher_run& cached) {
         const std::wstring own = cached.cache_folder + L"\\data\\own.txt";
         ASSERT_TRUE(DeleteFileW(own.c_str()));
         ASSERT_TRUE(CreateHardLinkW(own.c_str(), outside.c_str(), nullptr));
       }},
      {"a symbolic link",
       [outside](const cached_launcher_run& cached) {
         const std::wstring own = cached.cache_folder + L"\\data\\own.txt";
         ASSERT_TRUE(DeleteFileW(own.c_str()));
         make_link(outside, own);
       }},
  };
  for (const spoiled_folder& test : cases) {
    SCOPED_TRACE(test.name);
    if (&test == &cases[1] && !can_link_to_files()) {
      GTEST_SKIP() << "the hard link passed; " << no_file_links;
    }
    write_file(outside, "a file of its own, elsewhere");
    const cached_launcher_run cached(attached_data(program_entries()));
    const std::wstring signals = cached.run.scratch.make_directory(L"signals");
    if (!run_then_spoil(cached, signals, test)) {
      return;
    }
    expect_run_from_cache(cached, signals);
    EXPECT_EQ(read_file(outside), "a file of its own, elsewhere");
    EXPECT_EQ(read_file(cached.cache_folder + L"\\data\\own.txt"), own_content);
  }
}

// The program's own folder holding something the loader could take for
// code, or a directory where a file belongs, is replaced whole: the start
// unpacks a new folder and runs from it, and nothing of the old one stays.
// Each file's path and size, each directory's path: what a folder holds
// whenever it was written.
std::wstring tree_listing(const std::wstring& folder) {
  std::wstring listing;
  const std::wstring snapshot = folder_snapshot(folder);
  for (size_t start = 0, end; (end = snapshot.find(L'\n', start)) != std::wstring::npos; start = end + 1) {
    const std::wstring line = snapshot.substr(start, end - start);
    listing += (line.back() == L'\\' ? line : line.substr(0, line.rfind(L' '))) + L"\n";
  }
  return listing;
}

TEST(Cache, AnOwnFolderWithSomethingLoadableBesideTheProgramIsReplacedWhole) {
  const std::string image = read_test_program(L"probe_child.exe").substr(0, 300);
  const scratch_directory outside_area;
  const std::wstring outside = outside_area.make_directory(L"outside");
  write_file(outside + L"\\keep.txt", "outside");
  const spoiled_folder cases[] = {
      {"a DLL dropped beside the program",
       [image](const cached_launcher_run& cached) { write_file(cached.cache_folder + L"\\version.dll", image); }},
      {"a PE image under another name",
       [image](const cached_launcher_run& cached) { write_file(cached.cache_folder + L"\\data\\notes.txt", image); }},
      {"a file named as a DLL that is none",
       [](const cached_launcher_run& cached) { write_file(cached.cache_folder + L"\\VERSION.DLL", "planted"); }},
      {"a redirection directory for the program's DLLs",
       [](const cached_launcher_run& cached) {
         CreateDirectoryW((cached.cache_folder + L"\\probe_child.exe.local").c_str(), nullptr);
       }},
      {"a directory where a file of the record belongs",
       [](const cached_launcher_run& cached) {
         DeleteFileW((cached.cache_folder + L"\\data\\own.txt").c_str());
         CreateDirectoryW((cached.cache_folder + L"\\data\\own.txt").c_str(), nullptr);
       }},
      {"a link inside, to a folder outside",
       [outside](const cached_launcher_run& cached) {
         make_link(outside, cached.cache_folder + L"\\data\\more");
       }},
  };
  for (const spoiled_folder& test : cases) {
    SCOPED_TRACE(test.name);
    const cached_launcher_run cached(attached_data(program_entries()));
    const std::wstring signals = cached.run.scratch.make_directory(L"signals");
    expect_run_from_cache(cached, signals);
    const std::wstring as_first_written = tree_listing(cached.cache_folder);
    test.spoil(cached);
    expect_run_from_cache(cached, signals);
    EXPECT_EQ(tree_listing(cached.cache_folder), as_first_written);
    EXPECT_EQ(list_directory(cached.run.temp), L"");
    const std::wstring own_name = cached.cache_folder.substr(cached.cache_folder.rfind(L'\\') + 1);
    for (const std::wstring& name : directory_names(cached.product)) {
      if (name == own_name) {
        continue;
      }
      // Wine cannot remove a Linux link through Win32 calls, so the old
      // folder keeps it, and the levels down to it, under its retired name
      // (the listing goes through the link).
      EXPECT_EQ(name.rfind(own_name + L".old-", 0), 0u) << as_message_text(name);
      EXPECT_EQ(tree_listing(cached.product + L"\\" + name), L"\\data\\\n\\data\\more\\\n\\data\\more\\keep.txt 7\n")
          << as_message_text(name);
      remove_without_following(cached.product + L"\\" + name);
    }
  }
  EXPECT_EQ(read_file(outside + L"\\keep.txt"), "outside");
}

TEST(Cache, TwoBuildsOfOneVersionKeepAFolderEach) {
  const cached_launcher_run cached(attached_data(program_entries("first build")), L"11111111111111111111111111111111");
  std::wstring other_folder;
  const std::wstring other = cached.make_other_build(L"other.exe", attached_data(program_entries("second build")),
                                                     L"22222222222222222222222222222222", other_folder);
  const std::wstring signals = cached.run.scratch.make_directory(L"signals");
  for (int round = 0; round < 2; ++round) {
    expect_run_from_cache(cached, signals, "first build");
    clear_signals(signals);
    const process_result result = run_until_started(own_file_run(cached.run, signals, L"0", other), cached.run.temp);
    ASSERT_EQ(result.exit_code, child_code) << result.error;
    const child_view view = read_child_view(signals);
    EXPECT_EQ(as_message_text(view.directory), as_message_text(other_folder));
    EXPECT_EQ(view.content, "second build");
  }
  EXPECT_EQ(directory_names(cached.product).size(), 2u);
}

// Builds packed and started in turn, as upgrades come: each start retires
// the other builds' folders but the most recent one, unless a start still
// holds it; so at most two stay, however many builds came before.
TEST(Cache, BuildsStartedInTurnLeaveAtMostTheTwoNewestAndNoneInUseIsTaken) {
  const cached_launcher_run cached(attached_data(program_entries("build 0")), L"00000000000000000000000000000000");
  const std::wstring signals = cached.run.scratch.make_directory(L"signals");
  const std::wstring held_signals = cached.run.scratch.make_directory(L"held");
  process held(own_file_run(cached.run, held_signals, L"60000"));
  ASSERT_TRUE(wait_for_file(held_signals + L"\\started"));
  std::vector<std::wstring> launchers, folders;
  for (int build = 1; build <= 4; ++build) {
    const std::wstring id(32, static_cast<wchar_t>(L'0' + build));
    std::wstring folder;
    launchers.push_back(cached.make_other_build(L"build" + std::to_wstring(build) + L".exe",
                                                attached_data(program_entries("build " + std::to_string(build))), id,
                                                folder));
    folders.push_back(folder);
    clear_signals(signals);
    const process_result result =
        run_until_started(own_file_run(cached.run, signals, L"0", launchers.back()), cached.run.temp);
    ASSERT_EQ(result.exit_code, child_code) << result.error;
    EXPECT_EQ(as_message_text(read_child_view(signals).directory), as_message_text(folder));
    EXPECT_TRUE(directory_exists(cached.cache_folder)) << "the folder in use stays";
    EXPECT_LE(directory_names(cached.product).size(), 3u) << as_message_text(list_directory(cached.product));
  }
  EXPECT_EQ(list_directory(cached.product),
            list_directory_of_names({cached.cache_folder, folders[2], folders[3]}));
  write_file(held_signals + L"\\stop", "");
  ASSERT_EQ(held.wait().exit_code, child_code);
  clear_signals(signals);
  ASSERT_EQ(run_until_started(own_file_run(cached.run, signals, L"0", launchers.back()), cached.run.temp).exit_code,
            child_code);
  EXPECT_EQ(list_directory(cached.product), list_directory_of_names({folders[2], folders[3]}))
      << "once no start holds it, the oldest goes too";
}

// Any directory can be named as a build: only one whose record reads and
// names its build, with the program's own descriptor, is a build. One
// made after the previous build, empty, leaves that build in place.
TEST(Cache, ADirectoryNamedAsABuildIsNoBuildAndRetiresNone) {
  const cached_launcher_run cached(attached_data(program_entries("build 1")), std::wstring(32, L'1'));
  std::wstring second_folder;
  const std::wstring second = cached.make_other_build(L"second.exe", attached_data(program_entries("build 2")),
                                                      std::wstring(32, L'2'), second_folder);
  const std::wstring signals = cached.run.scratch.make_directory(L"signals");
  expect_run_from_cache(cached, signals, "build 1");
  const std::wstring decoy = cached.product + L"\\decoy-00000000000000000000000000000000";
  for (const bool decoy_made : {false, true}) {
    if (decoy_made) {
      Sleep(50);  // made after the previous build, as its creation time tells
      ASSERT_TRUE(CreateDirectoryW(decoy.c_str(), nullptr));
    }
    clear_signals(signals);
    const process_result result = run_until_started(own_file_run(cached.run, signals, L"0", second), cached.run.temp);
    ASSERT_EQ(result.exit_code, child_code) << result.error;
    EXPECT_EQ(read_child_view(signals).content, "build 2");
  }
  EXPECT_TRUE(directory_exists(cached.cache_folder)) << "the previous build stays";
  EXPECT_TRUE(directory_exists(decoy)) << "a directory that is no build is not touched";
}

// A first start that cannot put its copy in place (on Windows a scanner
// holding a new file refuses the rename; here a launcher of the tests' own
// refuses it throughout) tries for a few seconds, then runs the child from
// that copy rather than unpack a second time, and removes it at the end as
// a per-run directory.
TEST(Cache, AFirstStartWhoseRenameIsRefusedRunsFromItsCopyAndUnpacksOnce) {
  const cached_launcher_run cached(attached_data(program_entries()), cached_launcher_run::default_build_id,
                                   L"test_launcher_refusing_rename.exe");
  const std::wstring signals = cached.run.scratch.make_directory(L"signals");
  const ULONGLONG start = GetTickCount64();
  process launcher(own_file_run(cached.run, signals, L"60000"));
  ASSERT_TRUE(wait_for_file(signals + L"\\started"));
  EXPECT_GE(GetTickCount64() - start, 2900u) << "the rename was tried for about three seconds";
  const child_view view = read_child_view(signals);
  EXPECT_EQ(view.directory.rfind(cached.cache_folder + L".partial-", 0), 0u) << as_message_text(view.directory);
  EXPECT_EQ(view.content, own_content);
  EXPECT_EQ(list_directory(cached.run.temp), L"") << "nothing was unpacked a second time";
  write_file(signals + L"\\stop", "");
  const process_result result = launcher.wait();
  EXPECT_EQ(result.exit_code, child_code) << result.error;
  EXPECT_EQ(result.output + result.error, "");
  EXPECT_EQ(list_directory(cached.product), L"") << "the copy is removed at the end";
}

// The folder a child runs from is held open without sharing deletion: no
// other process can move it away, and swap another in, while it runs. As
// an attacker would try it: another Windows process (this one), with
// MoveFileExW. The child itself can still enter and list it.
TEST(Cache, TheFolderInUseCannotBeMovedWhileTheChildRuns) {
  const cached_launcher_run cached(attached_data(program_entries()));
  const std::wstring signals = cached.run.scratch.make_directory(L"signals");
  expect_run_from_cache(cached, signals);
  clear_signals(signals);
  process launcher(own_file_run(cached.run, signals, L"60000"));
  ASSERT_TRUE(wait_for_file(signals + L"\\started"));
  const std::wstring elsewhere = cached.product + L"\\moved";
  EXPECT_FALSE(MoveFileExW(cached.cache_folder.c_str(), elsewhere.c_str(), 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  write_file(signals + L"\\stop", "");
  EXPECT_EQ(launcher.wait().exit_code, child_code);
  EXPECT_TRUE(MoveFileExW(cached.cache_folder.c_str(), elsewhere.c_str(), 0)) << "once the launcher has ended";
}

// A console event while the child runs from the folder is the child's: the
// launcher neither stops it nor removes anything, and ends with its code.
TEST(Cache, AConsoleEventIsLeftToTheChildStartedFromTheFolder) {
  const cached_launcher_run cached(attached_data(program_entries()));
  const std::wstring signals = cached.run.scratch.make_directory(L"signals");
  expect_run_from_cache(cached, signals);
  const std::wstring before = folder_snapshot(cached.root);
  clear_signals(signals);
  process launcher(own_file_run(cached.run, signals, L"60000"));
  ASSERT_TRUE(wait_for_file(signals + L"\\started"));
  ASSERT_TRUE(send_console_event(launcher.handle(), CTRL_BREAK_EVENT));
  // The per-run clean-up would stop a child that ignores the event after
  // 5 s; this one is left running.
  EXPECT_FALSE(launcher.wait_for(6000));
  EXPECT_FALSE(file_exists(signals + L"\\finished"));
  write_file(signals + L"\\stop", "");
  const process_result result = launcher.wait();
  EXPECT_EQ(result.exit_code, child_code) << result.error;
  EXPECT_EQ(folder_snapshot(cached.root), before);
}

// During the first start's unpacking (by the slow launcher, 300 files of
// one chunk each: more than a second), an event cleans up as without the
// cache: the partial folder goes, and no folder is made.
// The program and 300 files of one chunk each, which the slow launcher
// takes more than a second to write.
bytes slowly_written_program() {
  std::vector<fixture_entry> entries = program_entries();
  for (int index = 0; index < 300; ++index) {
    entries.push_back({L"data\\part" + std::to_wstring(index) + L".bin", std::string(8000, 'p')});
  }
  return attached_data(entries);
}

TEST(Cache, AConsoleEventDuringTheFirstStartLeavesNothing) {
  const cached_launcher_run cached(slowly_written_program(), cached_launcher_run::default_build_id,
                                   slow_launcher_image);
  const std::wstring signals = cached.run.scratch.make_directory(L"signals");
  process launcher(own_file_run(cached.run, signals));
  for (int wait = 0; wait < 400 && directory_names(cached.product).empty(); ++wait) {
    Sleep(5);
  }
  ASSERT_FALSE(directory_names(cached.product).empty()) << "the first start made no folder";
  ASSERT_TRUE(send_console_event(launcher.handle(), CTRL_C_EVENT));
  launcher.wait();
  ASSERT_FALSE(directory_exists(cached.cache_folder)) << "the unpacking was over before the event came";
  EXPECT_EQ(list_directory(cached.product), L"");
  EXPECT_FALSE(file_exists(signals + L"\\own")) << "no child was started";
}

// A console event while a start heals the folder (by the slow launcher,
// 300 files to write again): the heal's own directory goes as a per-run
// one does, nothing of it reaches the folder, and the next start heals it.
TEST(Cache, AConsoleEventDuringAHealLeavesTheFolderAsItWas) {
  const cached_launcher_run cached(slowly_written_program(), cached_launcher_run::default_build_id,
                                   slow_launcher_image);
  const std::wstring signals = cached.run.scratch.make_directory(L"signals");
  expect_run_from_cache(cached, signals);
  for (int index = 0; index < 300; ++index) {
    ASSERT_TRUE(DeleteFileW((cached.cache_folder + L"\\data\\part" + std::to_wstring(index) + L".bin").c_str()));
  }
  const std::wstring before = folder_snapshot(cached.cache_folder);
  clear_signals(signals);
  process launcher(own_file_run(cached.run, signals));
  const auto healing = [&] {
    for (const std::wstring& name : directory_names(cached.product)) {
      if (name.find(L".heal-") != std::wstring::npos) {
        return true;
      }
    }
    return false;
  };
  for (int wait = 0; wait < 2000 && !healing(); ++wait) {
    Sleep(5);
  }
  ASSERT_TRUE(healing()) << "the start made no directory to heal from";
  ASSERT_TRUE(send_console_event(launcher.handle(), CTRL_C_EVENT));
  ASSERT_TRUE(launcher.wait_for(30000));
  EXPECT_FALSE(file_exists(signals + L"\\own")) << "no child was started";
  EXPECT_FALSE(healing()) << "the heal's directory is removed";
  EXPECT_EQ(folder_snapshot(cached.cache_folder), before) << "nothing of the heal reached the folder";
  expect_run_from_cache(cached, signals);
  EXPECT_EQ(read_file(cached.cache_folder + L"\\data\\part299.bin"), std::string(8000, 'p'));
}

}  // namespace
