#include "packer/io/sha256.h"

#include <openssl/evp.h>

#include <memory>
#include <vector>

#include "packer/io/byte_source.h"
#include "packer/packer_error.h"

std::string sha256_of_file(const std::filesystem::path& path) {
  const file_source file(path);
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (context == nullptr || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    throw packer_error("cannot compute a SHA-256");
  }
  std::vector<unsigned char> buffer(1 << 20);
  for (std::uint64_t offset = 0; offset < file.size();) {
    const size_t count = static_cast<size_t>(std::min<std::uint64_t>(buffer.size(), file.size() - offset));
    file.read(offset, buffer.data(), count, "output");
    EVP_DigestUpdate(context.get(), buffer.data(), count);
    offset += count;
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context.get(), digest, &length);
  return lower_hex(digest, length);
}
