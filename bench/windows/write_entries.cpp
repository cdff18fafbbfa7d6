// write_entries STREAM [handles] [writers=N]: the floor of unpacking without
// decoding. Reads a decoded entry stream into memory, then writes its
// entries as files under a new directory in the temp folder the way the
// launcher does (the directories the names need, made first in the order of
// the stream, then each file made, written in 32,768-byte chunks with one
// WriteFile each and closed, whole, by one of N writer threads, default 1,
// taking the entries in order; under a directory with the launcher's private
// DACL, which every file inherits), and removes them again: by their paths,
// or with "handles" as the launcher's clean-up does, entry by entry through
// the handle of the held directory. Prints "write_seconds=S
// remove_seconds=R entries=N".
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "handles/remove_tree.h"
#include "paths/directories.h"

namespace {

constexpr size_t chunk_size = 32768;

double now_seconds() {
  LARGE_INTEGER frequency, counter;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&counter);
  return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// False when the file cannot be opened, a read fails or the file ends before the size it reported.
bool read_whole_file(const wchar_t* path, std::vector<unsigned char>& bytes) {
  const HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  LARGE_INTEGER size = {};
  if (file == INVALID_HANDLE_VALUE || !GetFileSizeEx(file, &size)) {
    return false;
  }
  bytes.resize(static_cast<size_t>(size.QuadPart));
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD got = 0;
    // ReadFile counts in a DWORD, so a request is capped at 16,777,216 bytes. A file of 40,000,000
    // bytes takes two such reads and one of 6,445,568 when each is filled.
    const DWORD want = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1 << 24));
    if (!ReadFile(file, bytes.data() + done, want, &got, nullptr) || got == 0) {
      CloseHandle(file);
      return false;
    }
    done += got;
  }
  CloseHandle(file);
  return true;
}

// `content` points into the stream's buffer and owns nothing: the vector must outlive the entries
// and must not be resized.
struct entry {
  std::wstring name;
  const unsigned char* content;
  std::uint64_t size;
};

// Splits the stream without copying contents. An entry is a name in 16-bit units ended by a zero
// unit, an eight-byte size, then that many bytes; an empty name ends the list. The stream must be
// complete, since only that empty name stops the loop.
std::vector<entry> parse_entries(const std::vector<unsigned char>& stream) {
  std::vector<entry> entries;
  size_t at = 0;
  for (;;) {
    std::wstring name;
    for (;; at += 2) {
      const wchar_t unit = static_cast<wchar_t>(stream[at] | stream[at + 1] << 8);
      if (unit == 0) {
        at += 2;
        break;
      }
      name += unit;
    }
    if (name.empty()) {
      return entries;
    }
    std::uint64_t size = 0;
    // The size is stored low byte first, so it is built from the last byte down: 00 80 followed by
    // six zeros gives 0x80, then 0x8000, which is 32,768.
    for (size_t index = 8; index-- > 0;) {
      size = size << 8 | stream[at + index];
    }
    at += 8;
    entries.push_back({name, stream.data() + at, size});
    at += static_cast<size_t>(size);
  }
}

void make_parents(const std::wstring& path, std::vector<std::wstring>& made) {
  for (size_t slash = path.find(L'\\', 7); slash != std::wstring::npos; slash = path.find(L'\\', slash + 1)) {
    const std::wstring directory = path.substr(0, slash);
    if (CreateDirectoryW(directory.c_str(), nullptr)) {
      made.push_back(directory);
    }
  }
}

bool write_entry(const std::wstring& path, const entry& item) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  bool written_whole = file != INVALID_HANDLE_VALUE;
  for (std::uint64_t done = 0; written_whole && done < item.size;) {
    const DWORD length = static_cast<DWORD>(std::min<std::uint64_t>(chunk_size, item.size - done));
    DWORD written = 0;
    written_whole = WriteFile(file, item.content + done, length, &written, nullptr) && written == length;
    done += length;
  }
  if (!written_whole) {
    std::fprintf(stderr, "write_entries: cannot write %ls: error %lu\n", path.c_str(), GetLastError());
  }
  if (file != INVALID_HANDLE_VALUE) {
    CloseHandle(file);
  }
  return written_whole;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<unsigned char> stream;
  bool through_handles = false;
  unsigned writers = 1;
  bool usage = argc < 2;
  for (int index = 2; index < argc; ++index) {
    const std::wstring option = argv[index];
    if (option == L"handles") {
      through_handles = true;
    } else if (option.rfind(L"writers=", 0) == 0 && _wtoi(option.c_str() + 8) > 0) {
      writers = static_cast<unsigned>(_wtoi(option.c_str() + 8));
    } else {
      usage = true;
    }
  }
  if (usage || !read_whole_file(argv[1], stream)) {
    std::fputs("usage: write_entries STREAM [handles] [writers=N] (a decoded entry stream)\n", stderr);
    return 2;
  }
  const std::vector<entry> entries = parse_entries(stream);
  wchar_t temp[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, temp);
  const std::wstring root = L"\\\\?\\" + std::wstring(temp) + L"write_entries_" + std::to_wstring(GetCurrentProcessId());

  const double write_start = now_seconds();
  std::vector<std::wstring> directories = {root};
  std::vector<std::wstring> files;
  const HANDLE base = open_base_folder(temp, false);
  const HANDLE held = create_private_directory(base, root.substr(root.rfind(L'\\') + 1).c_str());
  if (held == nullptr) {
    std::fprintf(stderr, "write_entries: cannot make %ls: error %lu\n", root.c_str(), GetLastError());
    return 1;
  }
  for (const entry& item : entries) {
    files.push_back(root + L"\\" + item.name);
    make_parents(files.back(), directories);
  }
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  const auto write_in_turn = [&] {
    for (size_t index = next++; index < entries.size() && !failed; index = next++) {
      failed = failed || !write_entry(files[index], entries[index]);
    }
  };
  std::vector<std::thread> helpers;
  for (unsigned helper = 1; helper < writers; ++helper) {
    helpers.emplace_back(write_in_turn);
  }
  write_in_turn();
  for (std::thread& helper : helpers) {
    helper.join();
  }
  if (failed) {
    return 1;
  }
  const double remove_start = now_seconds();
  if (through_handles) {
    remove_tree_contents(held);
  }
  CloseHandle(held);
  CloseHandle(base);
  if (through_handles) {
    RemoveDirectoryW(root.c_str());
  } else {
    for (const std::wstring& file : files) {
      DeleteFileW(file.c_str());
    }
    for (auto directory = directories.rbegin(); directory != directories.rend(); ++directory) {
      RemoveDirectoryW(directory->c_str());
    }
  }
  const double end = now_seconds();
  std::printf("write_seconds=%.3f remove_seconds=%.3f entries=%zu\n", remove_start - write_start,
              end - remove_start, entries.size());
  return 0;
}
