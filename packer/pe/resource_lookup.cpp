#include "packer/pe/resource_lookup.h"

#include "packer/packer_error.h"
#include "packer/pe/resource_directory.h"

namespace pe {

namespace {

using namespace resource_directory;

constexpr char what[] = "resource directory";

// Offsets inside the resource tree count from the tree's start; each is
// turned into a file offset through the section that holds it, so nothing
// is read outside the sections or the file.
class resource_tree {
 public:
  resource_tree(const byte_source& file, const headers& image, std::uint32_t rva)
      : file_(file), image_(image), rva_(rva) {}

  std::uint64_t file_offset(std::uint32_t offset, std::uint32_t size) const {
    if (offset > 0xFFFFFFFFu - rva_) {
      throw packer_error("the executable's resource directory points outside its sections");
    }
    return rva_to_offset(image_, rva_ + offset, size, what);
  }

  // The entry of `table` with the numeric identifier `id`, or the first with
  // any identifier when `id` is empty: its offset field. Two entries of the
  // same identifier are refused: which one a reader takes is up to it, so
  // the launcher could run another than what is shown.
  std::optional<std::uint32_t> entry(std::uint32_t table, std::optional<std::uint16_t> id) const {
    std::optional<std::uint32_t> found;
    const std::uint64_t at = file_offset(table, table_size);
    const std::uint32_t named = file_.u16(at + named_count_offset, what);
    const std::uint32_t numbered = file_.u16(at + numbered_count_offset, what);
    const std::uint32_t count = named + numbered;
    // The whole table must lie inside one section before any entry is read.
    file_offset(table, table_size + count * entry_size);
    for (std::uint32_t index = 0; index < count; ++index) {
      const std::uint64_t entry_at = at + table_size + std::uint64_t{index} * entry_size;
      const std::uint32_t name = file_.u32(entry_at, what);
      if (!id || ((name & name_flag) == 0 && name == *id)) {
        if (found && id) {
          throw packer_error("the executable's resource directory holds the entry " + std::to_string(*id) +
                             " twice: the launcher could run either, so neither is read");
        }
        if (!found) {
          found = file_.u32(entry_at + 4, what);
        }
      }
    }
    return found;
  }

  std::uint32_t entry_count(std::uint32_t table) const {
    const std::uint64_t at = file_offset(table, table_size);
    return std::uint32_t{file_.u16(at + named_count_offset, what)} + file_.u16(at + numbered_count_offset, what);
  }

  std::uint32_t subdirectory(std::uint32_t field) const {
    if ((field & subdirectory_flag) == 0) {
      throw packer_error("the executable's resource directory has data where a directory belongs");
    }
    return field & ~subdirectory_flag;
  }

 private:
  const byte_source& file_;
  const headers& image_;
  std::uint32_t rva_;
};

}  // namespace

std::optional<resource_location> find_resource(const byte_source& file, const headers& image,
                                               std::uint16_t type, std::uint16_t id, languages accepted) {
  const data_directory directory = image.directory(resource_directory);
  if (directory.rva == 0 || directory.size == 0) {
    return std::nullopt;
  }
  const resource_tree tree(file, image, directory.rva);
  const std::optional<std::uint32_t> type_field = tree.entry(0, type);
  if (!type_field) {
    return std::nullopt;
  }
  const std::optional<std::uint32_t> id_field = tree.entry(tree.subdirectory(*type_field), id);
  if (!id_field) {
    return std::nullopt;
  }
  const std::uint32_t languages_table = tree.subdirectory(*id_field);
  if (accepted == languages::exactly_one && tree.entry_count(languages_table) > 1) {
    throw packer_error("the executable holds resource " + std::to_string(type) + " " + std::to_string(id) + " in " +
                       std::to_string(tree.entry_count(languages_table)) +
                       " languages: the launcher could run either, so none is read");
  }
  const std::optional<std::uint32_t> language_field = tree.entry(languages_table, std::nullopt);
  if (!language_field) {
    return std::nullopt;
  }
  if ((*language_field & subdirectory_flag) != 0) {
    throw packer_error("the executable's resource directory has a directory where data belongs");
  }
  const std::uint64_t data_entry = tree.file_offset(*language_field, data_entry_size);
  const std::uint32_t data_rva = file.u32(data_entry, what);
  const std::uint32_t data_size = file.u32(data_entry + 4, what);
  return resource_location{rva_to_offset(image, data_rva, data_size, "resource data"), data_size};
}

}  // namespace pe
