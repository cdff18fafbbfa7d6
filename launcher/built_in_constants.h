#pragma once

// Texts fixed when the launcher is built. The packer generates their
// definitions for each packed program; the product name is padded with
// trailing spaces to 60 characters.
extern const wchar_t built_in_company_name[];
extern const wchar_t built_in_product_name[];
extern const wchar_t built_in_version_text[];
