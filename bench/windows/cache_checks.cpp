// cache_checks FOLDER BUILD_ID [ROUNDS]: times each check a start of a
// program packed with --cache makes of its folder before it starts the
// child, with the launcher's own code, and prints the median of ROUNDS
// (default 21) of each, in milliseconds, as "NAME_ms=VALUE" lines:
//   open        the folder opened (no link followed) and its attributes read
//   listing     the folder's entry in its parent's listing (a link there)
//   descriptor  a reference directory made and compared (elevated starts)
//   record      the completion record read and checked
//   files       the folder listed and every file's size compared
//   bare_walk   the same folder walked on one thread with nothing checked:
//               the floor the listing gives the check on this system
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cache/record.h"
#include "cache/folder_check.h"
#include "handles/tree_walk.h"
#include "bench/windows/median.h"
#include "paths/private_security.h"

namespace {

double milliseconds_since(const LARGE_INTEGER& start) {
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return 1000.0 * static_cast<double>(now.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
}

walk_step enter_every_directory(void*, const walk_entry& entry) {
  return (entry.listed.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? walk_step::enter : walk_step::next;
}

HANDLE open_folder(const std::wstring& path, DWORD access) {
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fputs("usage: cache_checks FOLDER BUILD_ID [ROUNDS]\n", stderr);
    return 2;
  }
  const std::wstring folder = argv[1];
  const wchar_t* build_id = argv[2];
  const int rounds = argc > 3 ? _wtoi(argv[3]) : 21;
  std::vector<double> open, listing, descriptor, record, files, bare_walk;
  for (int round = 0; round < rounds; ++round) {
    LARGE_INTEGER start;
    QueryPerformanceCounter(&start);
    const HANDLE held = open_folder(folder, FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES |
                                               READ_CONTROL | SYNCHRONIZE);
    FILE_ATTRIBUTE_TAG_INFO tag = {};
    if (held == INVALID_HANDLE_VALUE || !GetFileInformationByHandleEx(held, FileAttributeTagInfo, &tag, sizeof tag)) {
      std::fprintf(stderr, "cache_checks: cannot open %ls\n", folder.c_str());
      return 1;
    }
    open.push_back(milliseconds_since(start));

    QueryPerformanceCounter(&start);
    WIN32_FIND_DATAW found = {};
    const HANDLE search = FindFirstFileW(folder.c_str(), &found);
    FindClose(search);
    listing.push_back(milliseconds_since(start));

    QueryPerformanceCounter(&start);
    const std::wstring reference_path = folder + L".check-bench";
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, private_directory_descriptor(), FALSE};
    CreateDirectoryW(reference_path.c_str(), &attributes);
    const HANDLE reference = CreateFileW(reference_path.c_str(), READ_CONTROL | DELETE, 0, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    const bool same = has_same_descriptor(held, reference);
    CloseHandle(reference);
    descriptor.push_back(milliseconds_since(start));

    QueryPerformanceCounter(&start);
    cache_record_view view;
    const bool read = read_cache_record(held, build_id, view);
    record.push_back(milliseconds_since(start));

    QueryPerformanceCounter(&start);
    record_paths paths;
    const bool holds = read && check_cache_folder(held, view, paths) == folder_fit::whole;
    files.push_back(milliseconds_since(start));
    free_record_paths(paths);
    free_cache_record(view);

    QueryPerformanceCounter(&start);
    walk_tree(held, {enter_every_directory, nullptr, nullptr, nullptr, FILE_TRAVERSE});
    bare_walk.push_back(milliseconds_since(start));
    CloseHandle(held);
    if (!same || !holds) {
      std::fprintf(stderr, "cache_checks: the folder fails a check (descriptor %d, files %d)\n", same, holds);
      return 1;
    }
  }
  std::printf("open_ms=%.3f listing_ms=%.3f descriptor_ms=%.3f record_ms=%.3f files_ms=%.3f bare_walk_ms=%.3f\n",
              median(open), median(listing), median(descriptor), median(record), median(files), median(bare_walk));
  return 0;
}
