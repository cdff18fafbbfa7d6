/*
 * Checks that a well-formed completion record reads back entry by entry, that altered ones are
 * refused, and that directories can be told apart by their security descriptors. For the records,
 * record_of() encodes the bytes, and accepts() writes them to a scratch folder and has them read
 * through a handle on that folder, so each case meets the reader as a real file.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <iterator>
#include <string>

#include "cache/record.h"
#include "paths/private_security.h"
#include "tests/support/encoding.h"
#include "tests/windows/support/scratch_directory.h"

// A completion record is read from a folder that anyone who could write
// there may have made: every field is checked before it is used.
namespace {

const std::wstring build_id = L"0123456789abcdef0123456789abcdef";
const std::wstring record_name = reinterpret_cast<const wchar_t*>(cache_record::file_name);

struct record_entry {
  std::wstring name;
  std::uint64_t size;
};

// The count is passed apart from the entries so that a test can make the two disagree. wchar_t and
// char16_t are both 16 bits on Windows, so the id and the names are copied unit by unit with no
// conversion.
std::string record_of(const std::wstring& id, std::uint64_t count, const std::vector<record_entry>& entries) {
  std::vector<encoding::record_entry> encoded;
  for (const record_entry& entry : entries) {
    encoded.push_back({std::u16string(entry.name.begin(), entry.name.end()), entry.size});
  }
  const encoding::bytes record = encoding::completion_record(std::u16string(id.begin(), id.end()), encoded, count);
  return std::string(record.begin(), record.end());
}

HANDLE open_folder(const std::wstring& path) {
  // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a directory. Delete access is not
  // shared, so the folder cannot be removed while this handle is open.
  return CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | SYNCHRONIZE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Whether the record read back from a folder that holds `record`.
bool accepts(const std::string& record, std::vector<record_entry>* read_back = nullptr) {
  const scratch_directory folder;
  write_file(folder / record_name, record);
  const HANDLE handle = open_folder(folder.path());
  cache_record_view view;
  const bool accepted = read_cache_record(handle, build_id.c_str(), view);
  if (accepted && read_back != nullptr) {
    // The view is walked only after the record was accepted. The loop does not move offset itself;
    // it relies on next_cache_record_entry to carry it from one entry to the next.
    size_t offset = cache_record_first_entry;
    for (std::uint64_t index = 0; index < view.entry_count; ++index) {
      const cache_record_entry entry = next_cache_record_entry(view, offset);
      std::wstring name;
      for (size_t unit = 0; unit < entry.units; ++unit) {
        name += cache_record_unit(entry, unit);
      }
      read_back->push_back({name, entry.size});
    }
  }
  free_cache_record(view);
  // The folder is removed when this function returns, so the handle has to be closed first.
  CloseHandle(handle);
  return accepted;
}

TEST(CacheRecord, AWellFormedRecordReadsBackEntryByEntry) {
  // The sizes include zero and 2^40, which needs more than 32 bits, and the names hold both kinds
  // of slash.
  const std::vector<record_entry> entries = {{L"run.exe", 5000}, {L"lib\\m.dll", 0}, {L"data/x.txt", 1ull << 40}};
  std::vector<record_entry> read_back;
  ASSERT_TRUE(accepts(record_of(build_id, 3, entries), &read_back));
  ASSERT_EQ(read_back.size(), 3u);
  for (size_t index = 0; index < entries.size(); ++index) {
    EXPECT_EQ(read_back[index].name, entries[index].name);
    EXPECT_EQ(read_back[index].size, entries[index].size);
  }
}

TEST(CacheRecord, ARecordThatIsNotExactlyOfTheLayoutIsRefused) {
  const std::vector<record_entry> good = {{L"run.exe", 5}, {L"data\\a.txt", 7}};
  const std::string whole = record_of(build_id, 2, good);
  struct refused {
    const char* name;
    std::string record;
  };
  std::string other_magic = whole;
  // A single byte changes, so the length, id, count and entries stay right and only the magic can
  // cause the refusal.
  other_magic[14] = '2';
  // "another build" changes just the first unit of the id. A count of 3 for two entries runs out
  // of bytes, while a count of 1 leaves some over. The zero unit needs the explicit length 3, or
  // the string would end after the a.
  const refused cases[] = {
      {"empty", ""},
      {"magic only", whole.substr(0, 16)},
      {"another magic", other_magic},
      {"another build", record_of(L"f123456789abcdef0123456789abcdef", 2, good)},
      {"no entries", record_of(build_id, 0, {})},
      {"a count beyond its entries", record_of(build_id, 3, good)},
      {"a count of 2^64 - 1", record_of(build_id, ~0ull, good)},
      {"a count short of its entries", record_of(build_id, 1, good)},
      {"cut inside a name", whole.substr(0, whole.size() - 12)},
      {"cut inside a size", whole.substr(0, whole.size() - 3)},
      {"bytes after the last entry", whole + "x"},
      {"an empty name", record_of(build_id, 1, {{L"", 0}})},
      {"a name of 1024 units", record_of(build_id, 1, {{std::wstring(1024, L'n'), 0}})},
      {"a name that climbs out", record_of(build_id, 2, {{L"run.exe", 1}, {L"..\\..\\evil.dll", 1}})},
      {"a rooted name", record_of(build_id, 1, {{L"C:\\Windows\\evil.exe", 1}})},
      {"a device name", record_of(build_id, 1, {{L"CON", 1}})},
      {"a zero unit in a name", record_of(build_id, 1, {{std::wstring(L"a\0b", 3), 1}})},
  };
  for (const refused& test : cases) {
    EXPECT_FALSE(accepts(test.record)) << test.name;
  }
  // The unaltered record passes, which shows that the refusals come from the changes and not from
  // the setup.
  EXPECT_TRUE(accepts(whole));
}

// The reference of an elevated start is a directory made with the private
// descriptor; one made so compares equal to it, one made with the default
// descriptor does not, whatever the file system keeps of them.
TEST(CacheRecord, OnlyADirectoryMadeWithThePrivateDescriptorMatchesTheReference) {
  const scratch_directory scratch;
  const auto make = [&](const std::wstring& name, bool private_descriptor) {
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, private_directory_descriptor(), FALSE};
    // A null pointer here gives the directory the default descriptor.
    EXPECT_TRUE(CreateDirectoryW((scratch / name).c_str(), private_descriptor ? &attributes : nullptr));
    // READ_CONTROL is the right to read a security descriptor, which is what the comparison needs.
    // The caller owns the handle and closes it.
    return CreateFileW((scratch / name).c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  };
  const HANDLE reference = make(L"reference", true);
  const HANDLE own = make(L"own", true);
  const HANDLE foreign = make(L"foreign", false);
  EXPECT_TRUE(has_same_descriptor(own, reference));
  EXPECT_FALSE(has_same_descriptor(foreign, reference));
  CloseHandle(reference);
  CloseHandle(own);
  CloseHandle(foreign);
}

}  // namespace
