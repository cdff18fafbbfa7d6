#pragma once
#include <cstddef>

// A number as decimal text, for the launcher's messages and names: the C
// runtime's printf family would bring its whole formatter (and the
// floating-point conversions) into the kit for these few digits.

// Room for any long long: "-9223372036854775808" and a terminator.
inline constexpr size_t decimal_text_capacity = 21;

// The digits of `value`, a "-" before a negative one, and a terminator.
void write_decimal(long long value, char (&text)[decimal_text_capacity]);
