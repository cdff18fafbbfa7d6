#pragma once
#include <string>
#include <vector>

#include "tests/windows/support/launcher_fixture.h"

// A launcher packed as with --cache: the test launcher with the cache folder
// and build id of its block of built-in texts filled in, as the packer
// fills them, and `resource` as its attached data. The cache folder lies in
// a folder of the run's own below the user's local application data, which
// the run removes at the end with everything in it.
struct cached_launcher_run {
  explicit cached_launcher_run(const bytes& resource, const std::wstring& build_id = default_build_id,
                               const std::wstring& launcher_image = test_launcher_image,
                               const std::wstring& digest = L"");
  ~cached_launcher_run();
  cached_launcher_run(const cached_launcher_run&) = delete;
  cached_launcher_run& operator=(const cached_launcher_run&) = delete;

  static const std::wstring default_build_id;

  launcher_run run;
  std::wstring root;          // the run's own folder below local application data
  std::wstring product;       // the folder of the program's builds, in `root`
  std::wstring cache_folder;  // this build's folder, in `product`

  // Another launcher of the same product and version, in the same scratch
  // directory, with other attached data and build id.
  std::wstring make_other_build(const std::wstring& file_name, const bytes& resource, const std::wstring& build_id,
                                std::wstring& other_cache_folder) const;
};

// Writes `text` into the field at `offset` (of `units` units) of the one
// block of built-in texts in the launcher `image`, as the packer does.
void write_built_in_field(std::string& image, size_t offset, size_t units, const std::wstring& text);

// The test launcher (or `launcher_image`, another of the tests' launchers)
// at `path` with `resource` as its attached data and these texts in its
// block: `cache_folder` below local application data, and the stream's
// `digest` unless empty.
void make_cached_launcher(const std::wstring& path, const bytes& resource, const std::wstring& cache_folder,
                          const std::wstring& build_id, const std::wstring& launcher_image = test_launcher_image,
                          const std::wstring& digest = L"");

// What a folder holds, for telling whether a run changed it: each file's
// relative path, size and last write time, one per line, sorted.
std::wstring folder_snapshot(const std::wstring& folder);
