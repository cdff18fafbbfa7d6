/*
 * Sets up launchers that unpack into a cache folder below the local application data, each run
 * under a root of its own. A launcher is made by patching texts into a program image in memory,
 * writing it to disk and then adding the attached data as a resource. The run object keeps the
 * absolute paths for the tests, while the launcher gets the relative one, and its destructor
 * removes the root. Snapshots turn a folder tree into text, so that two states can be compared as
 * strings.
 */
#include "tests/windows/support/cached_launcher.h"

#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <iterator>
#include <stdexcept>

#include "base/built_in_texts_layout.h"
#include "tests/windows/support/linux_commands.h"
#include "tests/windows/support/platform.h"
#include "tests/windows/support/scratch_directory.h"

namespace {

namespace layout = built_in_texts_layout;

// The test launcher's version text (test_constants.cpp).
constexpr wchar_t test_version[] = L"1.11.10.0";

std::wstring local_application_data() {
  wchar_t folder[MAX_PATH];
  // Only S_OK will do: S_FALSE means that the folder does not exist, although the call did not
  // fail.
  if (SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder) != S_OK) {
    throw std::runtime_error("no local application data folder");
  }
  return folder;
}

// A folder name no other run of any test process uses.
std::wstring unique_root_name() {
  // The process id separates processes running at once, the counter separates runs within one
  // process, and the tick count separates processes that got the same id one after the other.
  static LONG count = 0;
  return L"feldro-tests\\" + std::to_wstring(GetCurrentProcessId()) + L"-" +
         std::to_wstring(InterlockedIncrement(&count)) + L"-" + std::to_wstring(GetTickCount64());
}

// `at` counts bytes and `units` counts UTF-16 units. A field of 33 units takes at most 32
// characters, as the closing zero needs one.
void write_field(std::string& image, size_t at, size_t units, const std::wstring& text) {
  if (text.size() + 1 > units) {
    throw std::runtime_error("a text too long for its field");
  }
  // Runs over the whole field, not just the text, so that nothing of a longer earlier text stays
  // behind. Units go in low byte first: L'A' becomes 41 00.
  for (size_t index = 0; index < units; ++index) {
    const wchar_t unit = index < text.size() ? text[index] : L'\0';
    image[at + 2 * index] = static_cast<char>(unit & 0xFF);
    image[at + 2 * index + 1] = static_cast<char>(unit >> 8);
  }
}

// `relative` is empty at the top and grows by one backslash and name per level, so lines do not
// depend on where the folder lies. A directory gets a line of its own, ending in a backslash, so
// even an empty one shows.
void add_snapshot(const std::wstring& folder, const std::wstring& relative, std::vector<std::wstring>& lines) {
  for (const std::wstring& name : directory_names(folder + relative)) {
    const std::wstring path = folder + relative + L"\\" + name;
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data);
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      lines.push_back(relative + L"\\" + name + L"\\");
      add_snapshot(folder, relative + L"\\" + name, lines);
      continue;
    }
    // Windows splits the size into two 32-bit halves: high 1 and low 5 make 4294967301.
    const unsigned long long size = static_cast<unsigned long long>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
    const unsigned long long time =
        static_cast<unsigned long long>(data.ftLastWriteTime.dwHighDateTime) << 32 | data.ftLastWriteTime.dwLowDateTime;
    lines.push_back(relative + L"\\" + name + L" " + std::to_wstring(size) + L" " + std::to_wstring(time));
  }
}

}  // namespace

const std::wstring cached_launcher_run::default_build_id = L"0123456789abcdef0123456789abcdef";

// Offsets count from the first byte of the marker. The marker must occur exactly once, or the text
// could land in unrelated bytes; the second search starts one byte on, so it would find even an
// overlapping copy.
void write_built_in_field(std::string& image, size_t offset, size_t units, const std::wstring& text) {
  const std::string marker(std::begin(layout::marker), std::end(layout::marker));
  const size_t block = image.find(marker);
  if (block == std::string::npos || image.find(marker, block + 1) != std::string::npos) {
    throw std::runtime_error("the launcher has no single block of built-in texts");
  }
  write_field(image, block + offset, units, text);
}

void make_cached_launcher(const std::wstring& path, const bytes& resource, const std::wstring& cache_folder,
                          const std::wstring& build_id, const std::wstring& launcher_image,
                          const std::wstring& digest) {
  std::string image = read_test_program(launcher_image);
  write_built_in_field(image, layout::cache_folder_offset, layout::cache_folder_units, cache_folder);
  write_built_in_field(image, layout::build_id_offset, layout::build_id_units, build_id);
  // An empty digest leaves the field as the program image has it.
  if (!digest.empty()) {
    write_built_in_field(image, layout::stream_digest_offset, layout::stream_digest_units, digest);
  }
  // The texts must be in the image before this write, and the resource comes after it, because the
  // resource calls work on the file on disk.
  write_file(path, image);
  // FALSE keeps the resources the program already has. The chain below commits the update only
  // once the data has been added.
  const HANDLE update = BeginUpdateResourceW(path.c_str(), FALSE);
  const bool updated =
      update != nullptr &&
      UpdateResourceW(update, RT_RCDATA, MAKEINTRESOURCEW(27), MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL),
                      const_cast<unsigned char*>(resource.data()), static_cast<DWORD>(resource.size())) &&
      EndUpdateResourceW(update, FALSE);
  if (!updated) {
    throw std::runtime_error("cannot give the cached launcher its attached data");
  }
}

cached_launcher_run::cached_launcher_run(const bytes& resource, const std::wstring& build_id,
                                         const std::wstring& launcher_image, const std::wstring& digest) {
  const std::wstring relative_root = unique_root_name();
  root = local_application_data() + L"\\" + relative_root;
  product = root + L"\\Feldro Test Product";
  const std::wstring relative_folder = relative_root + L"\\Feldro Test Product\\" + test_version + L"-" + build_id;
  cache_folder = local_application_data() + L"\\" + relative_folder;
  make_cached_launcher(run.launcher, resource, relative_folder, build_id, launcher_image, digest);
}

cached_launcher_run::~cached_launcher_run() {
  // The root goes first, since RemoveDirectoryW below takes only an empty folder; that also keeps
  // the shared parent while another run still has its root there.
  remove_directory_tree(root);
  // What the Windows calls cannot remove under Wine, a Linux link the test
  // made among them.
  if (directory_exists(root) && runs_under_wine()) {
    remove_with_linux_rm(root);
  }
  // The folder of all test runs goes with the last of them.
  RemoveDirectoryW(root.substr(0, root.rfind(L'\\')).c_str());
}

std::wstring cached_launcher_run::make_other_build(const std::wstring& file_name, const bytes& resource,
                                                   const std::wstring& build_id,
                                                   std::wstring& other_cache_folder) const {
  const std::wstring path = run.scratch / file_name;
  // Cuts the local folder and its backslash off the root: "C:\L\feldro-tests\8-1-500" gives
  // "feldro-tests\8-1-500". Both builds thus share one product folder, and the destructor removes
  // this one too.
  const std::wstring relative_folder = root.substr(local_application_data().size() + 1) +
                                       L"\\Feldro Test Product\\" + test_version + L"-" + build_id;
  other_cache_folder = local_application_data() + L"\\" + relative_folder;
  make_cached_launcher(path, resource, relative_folder, build_id);
  return path;
}

std::wstring folder_snapshot(const std::wstring& folder) {
  std::vector<std::wstring> lines;
  add_snapshot(folder, L"", lines);
  // Sorting makes the text independent of the order in which directories are listed. Equal
  // snapshots mean equal paths, file sizes and write times; contents are not read.
  std::sort(lines.begin(), lines.end());
  std::wstring snapshot;
  for (const std::wstring& line : lines) {
    snapshot += line + L"\n";
  }
  return snapshot;
}
