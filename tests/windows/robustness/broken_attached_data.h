#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tests/windows/robustness/outcome.h"
#include "tests/windows/support/attached_data.h"

// Broken attached data, made from valid attached data by one kind of
// mutation and a seed: the same kind and seed always give the same bytes.
enum class mutation {
  header,              // "QMY" changed or cut short
  truncation,          // cut at a header, frame, block, zero-byte or count boundary, or inside one
  size_past_end,       // an entry's size runs past the end of the stream
  unterminated_name,   // a name without its zero unit
  long_name,           // names of 1023, 1024 and more units
  second_frame,        // the entry stream spread over several frames
  skippable_frame,     // skippable frames before, between and after the frames
  zero_bytes,          // the three zero bytes missing or changed
  window_over_limit,   // a frame that asks for more than 2^27 bytes of window
  frame_header_flip,   // one bit of the frame header flipped
  bit_flip,            // a few bits flipped anywhere in the resource
  hostile_name,        // a name that points outside the target directory
};

inline constexpr mutation all_mutations[] = {
    mutation::header,          mutation::truncation,     mutation::size_past_end,   mutation::unterminated_name,
    mutation::long_name,       mutation::second_frame,   mutation::skippable_frame, mutation::zero_bytes,
    mutation::window_over_limit, mutation::frame_header_flip, mutation::bit_flip,   mutation::hostile_name,
};

const char* mutation_name(mutation kind);

struct broken_case {
  mutation kind;
  std::uint64_t seed;
  std::string description;  // what was done, for a report that can be followed up
  bytes resource;
  outcome_set expected;
  bool leaves_nothing;      // the run must not even make the target directory
};

// `outside` is a directory beside the case's temp folder: hostile names aim
// at it, so that a file written there is an escape.
broken_case make_broken_case(mutation kind, std::uint64_t seed, const std::wstring& outside);

// The program the valid attached data starts, and the arguments that make it
// end with `child_exit_code` and print nothing.
inline constexpr unsigned child_exit_code = 4242;
std::vector<std::wstring> child_arguments();
