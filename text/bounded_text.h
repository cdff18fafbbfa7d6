#pragma once
#include <cstddef>

// Bounded UTF-16 text in fixed buffers. A capacity is the size of the whole
// buffer in units, its terminating zero unit included. Text is never cut
// short: what does not fit is reported, with nothing written.

// The paths of the launcher's buffers and of this kit's walks hold 4095
// units and a terminator.
inline constexpr size_t path_capacity = 4096;

// The length of the text in `text`, a buffer of `capacity` units; false
// when it holds no terminator.
bool bounded_length(const wchar_t* text, size_t capacity, size_t& length);

// Appends `units` units of `text` at `length` (the units already in
// `output`) and a terminator, and moves `length` past them. False, with
// `output` and `length` unchanged, when they do not fit.
bool append_bounded(wchar_t* output, size_t& length, const wchar_t* text, size_t units, size_t capacity);

// The same for terminated text, appended after the text already in
// `output`.
bool append_if_it_fits(wchar_t* output, const wchar_t* text, size_t capacity);

template <size_t capacity>
bool append_if_it_fits(wchar_t (&output)[capacity], const wchar_t* text) {
  return append_if_it_fits(output, text, capacity);
}
