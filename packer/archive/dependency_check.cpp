/*
 * Settles where each import of the packed images is found: among the packed files first, then
 * among the DLLs Windows provides. The packed files are indexed once by folder, then each image is
 * handled in two passes: one gives every import its origin, the other folds the missing ones into
 * a list shared by the whole package. Packed names are matched through windows_name_key, while the
 * report keeps the spelling of the import tables and entries.
 */
#include "packer/archive/dependency_check.h"

#include <algorithm>
#include <map>
#include <optional>

#include "packer/archive/entry_names.h"
#include "packer/io/byte_source.h"
#include "packer/io/utf16.h"
#include "packer/packer_error.h"
#include "packer/pe/imports.h"
#include "packer/pe/windows_dlls.h"

namespace {

// "bin\tools\a.dll" gives "bin\tools"; a name with no separator gives the empty string, which
// stands for the top folder in the index.
std::u16string folder_of(const std::u16string& name) {
  const size_t separator = name.rfind(u'\\');
  return separator == std::u16string::npos ? std::u16string() : name.substr(0, separator);
}

std::u16string file_name_of(const std::u16string& name) {
  const size_t separator = name.rfind(u'\\');
  return separator == std::u16string::npos ? name : name.substr(separator + 1);
}

// The packed files by folder, each by its name as Windows compares names.
class package_folders {
 public:
  explicit package_folders(const std::vector<pack_entry>& entries) {
    for (const pack_entry& entry : entries) {
      // "Bin\Foo.dll" is filed under "BIN", then "FOO.DLL", with its own spelling as the value, so
      // a hit can be reported as the entry is named. Of two entries with equal keys the later one
      // stays.
      files_[windows_name_key(folder_of(entry.name))][windows_name_key(file_name_of(entry.name))] = entry.name;
    }
  }
  std::optional<std::u16string> find(const std::u16string& folder, const std::u16string& dll) const {
    const auto in_folder = files_.find(windows_name_key(folder));
    if (in_folder == files_.end()) {
      return std::nullopt;
    }
    const auto file = in_folder->second.find(windows_name_key(dll));
    return file == in_folder->second.end() ? std::nullopt : std::optional<std::u16string>(file->second);
  }

 private:
  std::map<std::u16string, std::map<std::u16string, std::u16string>> files_;
};

// Gives nothing on a packer_error, so one bad file does not end the check; other exceptions pass
// through.
std::optional<pe::image_imports> imports_of(const pack_entry& entry) {
  try {
    const file_source file(entry.source, final_link::refuse);
    return pe::read_imports(file);
  } catch (const packer_error&) {
    return std::nullopt;
  }
}

// An import without an extension names a ".dll", as the loader takes it.
std::u16string dll_file_name(const std::string& name) {
  // Bytes that are not UTF-8 are widened one by one, so such an import still has a name to look
  // up.
  std::u16string wide = utf8_to_utf16(name).value_or(std::u16string(name.begin(), name.end()));
  if (wide.find(u'.') == std::u16string::npos) {
    wide += u".dll";
  }
  return wide;
}

}  // namespace

dependency_report check_dependencies(const std::vector<pack_entry>& entries) {
  dependency_report report;
  if (entries.empty()) {
    return report;
  }
  const package_folders folders(entries);
  // Relies on the main program being the first entry; in another order, DLLs would be looked for
  // beside the wrong program.
  const std::u16string application_folder = folder_of(entries.front().name);
  for (const pack_entry& entry : entries) {
    const std::optional<pe::image_imports> imports = imports_of(entry);
    if (!imports) {
      continue;
    }
    program_imports program{entry.name, {}};
    const std::u16string own_folder = folder_of(entry.name);
    const auto add = [&](const std::string& name, bool delayed) {
      imported_dll dll{name, delayed, dll_origin::missing, {}};
      const std::u16string file = dll_file_name(name);
      std::optional<std::u16string> packed = folders.find(own_folder, file);
      // With the main program in "bin", "plugins\x.dll" finds its imports in "plugins", then
      // "bin"; an executable in "tools" is given "tools" alone.
      if (!packed && imports->is_dll) {
        packed = folders.find(application_folder, file);
      }
      if (packed) {
        dll.origin = dll_origin::package;
        dll.packed_as = *packed;
      } else if (pe::is_windows_dll(utf16_to_utf8(file))) {
        dll.origin = dll_origin::windows;
      }
      program.dlls.push_back(dll);
    };
    for (const std::string& name : imports->loaded) {
      add(name, false);
    }
    for (const std::string& name : imports->delayed) {
      add(name, true);
    }
    for (const imported_dll& dll : program.dlls) {
      if (dll.origin != dll_origin::missing) {
        continue;
      }
      // Both sides get the default extension and the folded case, so "foo" and "FOO.dll" count as
      // one missing DLL under the spelling met first.
      const std::u16string key = windows_name_key(dll_file_name(dll.name));
      const auto same = [&key](const missing_dll& known) {
        return windows_name_key(dll_file_name(known.name)) == key;
      };
      auto known = std::find_if(report.missing.begin(), report.missing.end(), same);
      if (known == report.missing.end()) {
        report.missing.push_back({dll.name, {}});
        known = report.missing.end() - 1;
      }
      // Looking at the last name is enough to avoid duplicates: one image may list a DLL twice,
      // but its imports are all handled before the next image's.
      if (known->needed_by.empty() || known->needed_by.back() != entry.name) {
        known->needed_by.push_back(entry.name);
      }
    }
    report.programs.push_back(std::move(program));
  }
  return report;
}
