#pragma once
#include <cstddef>

#include "base/built_in_texts_layout.h"

// The texts fixed into each packed program: its company name, its product
// name (padded with trailing spaces to 60 characters), its version text,
// for a program packed with --cache its cache folder and build id, the
// digest of its entry stream, the fixed arguments of pack --args, and the
// count of bytes it unpacks.
// They live in one block of the image, which the packer fills in.
struct built_in_texts_block {
  char marker[sizeof built_in_texts_layout::marker];
  wchar_t company[built_in_texts_layout::company_units];
  wchar_t product[built_in_texts_layout::product_units];
  wchar_t version[built_in_texts_layout::version_units];
  wchar_t cache_folder[built_in_texts_layout::cache_folder_units];
  wchar_t build_id[built_in_texts_layout::build_id_units];
  wchar_t stream_digest[built_in_texts_layout::stream_digest_units];
  wchar_t fixed_arguments[built_in_texts_layout::fixed_arguments_units];
  wchar_t unpacked_size[built_in_texts_layout::unpacked_size_units];
};
static_assert(sizeof(wchar_t) == built_in_texts_layout::unit_size);
static_assert(offsetof(built_in_texts_block, company) == built_in_texts_layout::company_offset);
static_assert(offsetof(built_in_texts_block, product) == built_in_texts_layout::product_offset);
static_assert(offsetof(built_in_texts_block, version) == built_in_texts_layout::version_offset);
static_assert(offsetof(built_in_texts_block, cache_folder) == built_in_texts_layout::cache_folder_offset);
static_assert(offsetof(built_in_texts_block, build_id) == built_in_texts_layout::build_id_offset);
static_assert(offsetof(built_in_texts_block, stream_digest) == built_in_texts_layout::stream_digest_offset);
static_assert(offsetof(built_in_texts_block, fixed_arguments) == built_in_texts_layout::fixed_arguments_offset);
static_assert(offsetof(built_in_texts_block, unpacked_size) == built_in_texts_layout::unpacked_size_offset);
static_assert(sizeof(built_in_texts_block) == built_in_texts_layout::block_size);

extern const built_in_texts_block built_in_texts;

// A block with its marker and these texts, for the definition of
// built_in_texts; no cache folder, no digest.
template <size_t company_size, size_t product_size, size_t version_size>
constexpr built_in_texts_block make_built_in_texts(const wchar_t (&company)[company_size],
                                                   const wchar_t (&product)[product_size],
                                                   const wchar_t (&version)[version_size]) {
  static_assert(company_size <= built_in_texts_layout::company_units);
  static_assert(product_size <= built_in_texts_layout::product_units);
  static_assert(version_size <= built_in_texts_layout::version_units);
  built_in_texts_block block{};
  for (size_t index = 0; index < sizeof block.marker; ++index) {
    block.marker[index] = built_in_texts_layout::marker[index];
  }
  for (size_t index = 0; index < company_size; ++index) {
    block.company[index] = company[index];
  }
  for (size_t index = 0; index < product_size; ++index) {
    block.product[index] = product[index];
  }
  for (size_t index = 0; index < version_size; ++index) {
    block.version[index] = version[index];
  }
  return block;
}
