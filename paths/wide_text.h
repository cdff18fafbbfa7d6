#pragma once
#include <cstddef>

// path_capacity: the launcher's path buffers (target directory, target
// paths, the child's and its own path) hold 4095 units and a terminator.
#include "text/bounded_text.h"

// Bounded appends of UTF-16 text into fixed buffers, as in
// text/bounded_text.h, for text the run cannot go on without: a unit
// that does not fit together with the terminator ends the run.

// Length of the text in `output`; a buffer without a terminator ends the run.
size_t wide_text_length(const wchar_t* output, size_t capacity);

// Appends `text` after the text already in `output`.
void append_wide_text(wchar_t* output, const wchar_t* text, size_t capacity);

template <size_t capacity>
void append_wide_text(wchar_t (&output)[capacity], const wchar_t* text) {
  append_wide_text(output, text, capacity);
}

// For callers that append piece by piece and keep `length`, the count of
// units already in `output`, instead of finding the end each time.
void append_wide_unit_at(wchar_t* output, size_t& length, wchar_t unit, size_t capacity);
void append_wide_text_at(wchar_t* output, size_t& length, const wchar_t* text, size_t capacity);
