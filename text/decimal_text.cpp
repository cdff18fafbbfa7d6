#include "text/decimal_text.h"

void write_decimal(long long value, char (&text)[decimal_text_capacity]) {
  // The magnitude as unsigned: the most negative value has no positive twin.
  unsigned long long magnitude =
      value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  char reversed[decimal_text_capacity];
  size_t count = 0;
  do {
    reversed[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  size_t length = 0;
  if (value < 0) {
    text[length++] = '-';
  }
  while (count > 0) {
    text[length++] = reversed[--count];
  }
  text[length] = 0;
}
