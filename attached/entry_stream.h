#pragma once
#include <cstdint>

#include "attached/format.h"
#include "attached/reader.h"

// The entries of the open attached data, read in order: each a name
// (UTF-16LE units up to a 0 unit), then its size, then that many bytes.

using entry_name_text = wchar_t[attached_format::name_capacity];

// The next entry's name, terminated; empty at the name that ends the
// stream. A name that does not fit ends the run.
void read_entry_name(attached_reader& reader, entry_name_text& name);

// The size that follows the name.
std::uint64_t read_entry_size(attached_reader& reader);
