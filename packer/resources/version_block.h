#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The version resource (RT_VERSION 1): VS_VERSIONINFO with the fixed file
// information and one string table "040904B0" (US English, Unicode).
struct version_texts {
  std::array<std::uint16_t, 4> version;  // A.B.C.D
  std::u16string company;
  std::u16string product;
};

std::vector<unsigned char> make_version_block(const version_texts& texts);

// "A.B.C.D" as the version block and the launcher show it.
std::u16string version_string(const std::array<std::uint16_t, 4>& version);
