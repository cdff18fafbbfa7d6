#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "packer/io/byte_source.h"
#include "packer/io/sha256.h"
#include "packer/packer_error.h"

namespace {

struct algorithm_closer {
  void operator()(void* algorithm) const { BCryptCloseAlgorithmProvider(algorithm, 0); }
};
struct hash_destroyer {
  void operator()(void* hash) const { BCryptDestroyHash(hash); }
};

}  // namespace

// The system's own implementation (CNG), so the Windows packer needs no
// library beside it.
std::string sha256_of_file(const std::filesystem::path& path) {
  const file_source file(path);
  BCRYPT_ALG_HANDLE opened = nullptr;
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
    throw packer_error("cannot compute a SHA-256");
  }
  const std::unique_ptr<void, algorithm_closer> algorithm(opened);
  BCRYPT_HASH_HANDLE created = nullptr;
  if (!BCRYPT_SUCCESS(BCryptCreateHash(algorithm.get(), &created, nullptr, 0, nullptr, 0, 0))) {
    throw packer_error("cannot compute a SHA-256");
  }
  const std::unique_ptr<void, hash_destroyer> hash(created);
  std::vector<unsigned char> buffer(1 << 20);
  for (std::uint64_t offset = 0; offset < file.size();) {
    const size_t count = static_cast<size_t>(std::min<std::uint64_t>(buffer.size(), file.size() - offset));
    file.read(offset, buffer.data(), count, "output");
    BCryptHashData(hash.get(), buffer.data(), static_cast<ULONG>(count), 0);
    offset += count;
  }
  unsigned char digest[sha256_size] = {};
  if (!BCRYPT_SUCCESS(BCryptFinishHash(hash.get(), digest, sizeof digest, 0))) {
    throw packer_error("cannot compute a SHA-256");
  }
  return lower_hex(digest, sizeof digest);
}
