/*
 * Turns an outcome into fixed text for failure lines and campaign totals.
 */
#include "tests/windows/robustness/outcome.h"

const char* outcome_name(outcome kind) {
  switch (kind) {
    case outcome::header_failure: return "header failure";
    case outcome::memory_failure: return "memory failure";
    case outcome::decode_failure: return "decode failure";
    case outcome::open_failure: return "open failure";
    case outcome::unpack_failure: return "unpack failure";
    case outcome::launch_failure: return "launch failure";
    case outcome::text_buffer_full: return "text buffer full";
    case outcome::spec_abort: return "spec abort";
    case outcome::normal_run: return "normal run";
    case outcome::unexpected: return "unexpected";
    case outcome::crash: return "crash";
    case outcome::hang: return "hang";
  }
  // Every enumerator returns above, so only a value cast from outside the enum gets here, such as
  // 12 if a loop ran one past the last outcome.
  return "?";
}
