#include "launcher/built_in_constants.h"

// The built-in texts of the launcher that the tests start.
const wchar_t built_in_company_name[] = L"Feldro Test Company";
const wchar_t built_in_product_name[] = L"Feldro Test Product                                         ";
const wchar_t built_in_version_text[] = L"1.11.10.0";
