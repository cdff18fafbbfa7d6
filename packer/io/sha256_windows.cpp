/*
 * Implements sha256_hash over a CNG algorithm provider and a hash object made from it, both opened
 * by the constructor; a failed call becomes a packer_error.
 */
#include <windows.h>
#include <bcrypt.h>

#include "packer/io/sha256.h"
#include "packer/packer_error.h"

// The system's own implementation (CNG), so the Windows packer needs no
// library beside it.
struct sha256_hash::native_hash {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  // The hash goes before the provider it was made from. The null tests cover a constructor that
  // failed before both handles existed.
  ~native_hash() {
    if (hash != nullptr) {
      BCryptDestroyHash(hash);
    }
    if (algorithm != nullptr) {
      BCryptCloseAlgorithmProvider(algorithm, 0);
    }
  }
};

sha256_hash::sha256_hash() : hash_(std::make_unique<native_hash>()) {
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&hash_->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
      !BCRYPT_SUCCESS(BCryptCreateHash(hash_->algorithm, &hash_->hash, nullptr, 0, nullptr, 0, 0))) {
    throw packer_error("cannot compute a SHA-256");
  }
}

sha256_hash::~sha256_hash() = default;

void sha256_hash::update(const void* data, size_t size) {
  auto* bytes = static_cast<PUCHAR>(const_cast<void*>(data));
  while (size > 0) {
    // BCryptHashData takes a 32-bit count, so a larger size is fed in parts: 5 GiB goes as
    // 4294967295 bytes and then 1073741825.
    const ULONG part = size > MAXDWORD ? MAXDWORD : static_cast<ULONG>(size);
    if (!BCRYPT_SUCCESS(BCryptHashData(hash_->hash, bytes, part, 0))) {
      throw packer_error("cannot compute a SHA-256");
    }
    bytes += part;
    size -= part;
  }
}

sha256_digest sha256_hash::finish() {
  sha256_digest digest = {};
  if (!BCRYPT_SUCCESS(BCryptFinishHash(hash_->hash, digest.data(), static_cast<ULONG>(digest.size()), 0))) {
    throw packer_error("cannot compute a SHA-256");
  }
  return digest;
}
