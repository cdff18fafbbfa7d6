#pragma once
#include <initializer_list>

// How a launcher run ended, as seen from its parent. The first nine are the
// launcher's own ends; the last three are faults.
enum class outcome {
  header_failure,     // "Error, couldn't find attached data header.", status 2
  memory_failure,     // "Error, couldn't allocate memory.", status 2
  decode_failure,     // "Error, couldn't decode attached data.", status 2
  open_failure,       // "Error, failed to open '...' for writing." for a path in the target directory, status 2
  unpack_failure,     // "Error, couldn't unpack file to target path. ([Error ...", status 2
  launch_failure,     // "Error, couldn't launch child ([Error ...", status 2
  text_buffer_full,   // status 2 and no message at all
  spec_abort,         // "Error, couldn't runtime expand spec '...'.", the runtime's abort
  normal_run,         // the child ran and its exit code came back
  unexpected,         // anything else: a wrong text, channel or status
  crash,              // an exception status such as an access violation
  hang,               // still running at the time limit
};

inline constexpr int outcome_count = 12;

const char* outcome_name(outcome kind);

// A set of outcomes, as a bit mask.
class outcome_set {
 public:
  constexpr outcome_set() = default;
  constexpr outcome_set(std::initializer_list<outcome> members) {
    for (outcome member : members) {
      bits_ |= 1u << static_cast<unsigned>(member);
    }
  }
  constexpr bool contains(outcome kind) const { return (bits_ >> static_cast<unsigned>(kind) & 1u) != 0; }

 private:
  unsigned bits_ = 0;
};

// Every end of the launcher's own, the normal run included.
inline constexpr outcome_set any_launcher_end = {
    outcome::header_failure, outcome::memory_failure, outcome::decode_failure,
    outcome::open_failure,   outcome::unpack_failure, outcome::launch_failure,
    outcome::text_buffer_full, outcome::spec_abort,   outcome::normal_run};
