/*
 * Implements sha256_hash over one OpenSSL digest context: the constructor starts it, update feeds
 * it and finish closes it, each turning a failure into a packer_error.
 */
#include <openssl/evp.h>

#include "packer/io/sha256.h"
#include "packer/packer_error.h"

struct sha256_hash::native_hash {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  ~native_hash() { EVP_MD_CTX_free(context); }
};

sha256_hash::sha256_hash() : hash_(std::make_unique<native_hash>()) {
  // The null test comes first so that OpenSSL is not handed a missing context; when this throws,
  // hash_ is already built and frees what it holds.
  if (hash_->context == nullptr || EVP_DigestInit_ex(hash_->context, EVP_sha256(), nullptr) != 1) {
    throw packer_error("cannot compute a SHA-256");
  }
}

sha256_hash::~sha256_hash() = default;

void sha256_hash::update(const void* data, size_t size) {
  if (EVP_DigestUpdate(hash_->context, data, size) != 1) {
    throw packer_error("cannot compute a SHA-256");
  }
}

sha256_digest sha256_hash::finish() {
  sha256_digest digest = {};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(hash_->context, digest.data(), &length) != 1 || length != digest.size()) {
    throw packer_error("cannot compute a SHA-256");
  }
  return digest;
}
