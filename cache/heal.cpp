/*
 * Moves the files of an unpacked tree into a cache folder by renames between open handles.
 * place_healed_files opens its own handle on the folder, begins the directory table on it and
 * walks the unpacked tree. For what the walk lists, place_entry enters plain directories and hands
 * the rest to place_file, whose failure stops the walk. One table serves the whole walk, so its
 * begin and end calls enclose it.
 */
#include "cache/heal.h"

#include "handles/changes.h"
#include "handles/facts.h"
#include "handles/open.h"
#include "handles/tree_walk.h"

namespace {

constexpr ACCESS_MASK writing_access = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY;
// As the folder is held: others may read and write, none may delete.
constexpr ULONG folder_sharing = FILE_SHARE_READ | FILE_SHARE_WRITE;

struct placing {
  shared_state& shared;
  entry_directories& directories;
};

// A file of the unpacked tree into the folder, at its path there.
bool place_file(placing& work, const walk_entry& entry) {
  // DELETE is the right that a rename through the file's own handle needs.
  const HANDLE file = open_listed_entry(entry.parent, entry.listed, DELETE | FILE_READ_ATTRIBUTES, FILE_NON_DIRECTORY_FILE);
  if (file == nullptr) {
    return false;
  }
  size_t leaf = 0;
  bool temporary = false;
  begin_run_step(work.shared);
  // For "lib\a.dll" `leaf` comes back as 4, so the rename below gets the 5 units "a.dll" relative
  // to the handle of "lib".
  const HANDLE directory = entry_directory(work.directories, entry.relative, leaf, temporary);
  const bool placed = directory != nullptr && !shows_reparse_point(handle_attributes(file)) &&
                      NT_SUCCESS(rename_open_file(file, directory, entry.relative + leaf, entry.relative_units - leaf,
                                                  true));
  // Only a handle reported as temporary is closed here; the others stay with the table for later
  // files.
  if (temporary) {
    CloseHandle(directory);
  }
  end_run_step(work.shared);
  CloseHandle(file);
  return placed;
}

walk_step place_entry(void* context, const walk_entry& entry) {
  if (entry.relative == nullptr) {
    return walk_step::stop;
  }
  if (is_plain_directory(entry.listed.FileAttributes)) {
    return walk_step::enter;
  }
  return place_file(*static_cast<placing*>(context), entry) ? walk_step::next : walk_step::stop;
}

walk_step refuse(void*, const walk_entry&) {
  return walk_step::stop;
}

}  // namespace

bool is_to_heal(void* paths, const wchar_t* name) {
  return needs_writing(*static_cast<const record_paths*>(paths), name);
}

bool place_healed_files(shared_state& shared, entry_directories& directories, HANDLE unpacked, HANDLE folder) {
  HANDLE root = nullptr;
  if (!NT_SUCCESS(open_relative(folder, L"", {writing_access, folder_sharing, FILE_OPEN, FILE_DIRECTORY_FILE}, root))) {
    return false;
  }
  begin_run_step(shared);
  begin_entry_directories(directories, root);
  end_run_step(shared);
  placing work = {shared, directories};
  const bool placed = walk_tree(unpacked, {place_entry, refuse, nullptr, &work, FILE_TRAVERSE, true});
  begin_run_step(shared);
  // The table was begun on `root`, so it ends before that handle is closed.
  end_entry_directories(directories);
  end_run_step(shared);
  CloseHandle(root);
  return placed;
}
