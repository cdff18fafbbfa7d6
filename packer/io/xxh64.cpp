/*
 * Keeps one xxHash streaming state behind the class; failure to create or reset it throws
 * bad_alloc.
 */
#include <xxhash.h>

#include <stdexcept>

#include "packer/io/xxh64.h"

struct xxh64::state {
  XXH64_state_t* hash = XXH64_createState();
  ~state() { XXH64_freeState(hash); }
};

xxh64::xxh64() : state_(std::make_unique<state>()) {
  if (state_->hash == nullptr || XXH64_reset(state_->hash, 0) != XXH_OK) {
    throw std::bad_alloc();
  }
}

xxh64::~xxh64() = default;

void xxh64::update(const void* data, size_t size) {
  XXH64_update(state_->hash, data, size);
}

std::uint64_t xxh64::digest() const {
  // Leaves the state as it is, so updates may follow.
  return XXH64_digest(state_->hash);
}
