/*
 * Keeps a fixed table of paths that a signal handler deletes before it lets the signal end the
 * process. Registering adds to the end of the table and unregistering closes the gap, both with
 * the three signals blocked in the calling thread. The handler reads the table without a lock and
 * relies on that blocking.
 */
#include "packer/io/interruption.h"

#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "packer/packer_error.h"

namespace {

// Paths longer than this cannot be registered; Linux's own limit.
constexpr size_t path_capacity = 4096;
constexpr int interrupting_signals[] = {SIGINT, SIGTERM, SIGHUP};

// Static storage, so the handler allocates nothing. Entries 0 to registered_count - 1 are in use,
// each ending in a null character.
char registered[interruption_capacity][path_capacity];
volatile sig_atomic_t registered_count = 0;
bool handler_installed = false;

extern "C" void remove_and_reraise(int signal_number) {
  // With three entries the order is 2, 1, 0, so a file registered after its directory goes before
  // it and rmdir finds the directory empty.
  for (sig_atomic_t index = registered_count; index-- > 0;) {
    if (unlink(registered[index]) != 0) {
      rmdir(registered[index]);
    }
  }
  // The default action must be back before the raise, or the signal would lead into this handler
  // again.
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

// Changes to the table are made with the signals blocked, so the handler
// never sees one half made.
class signals_blocked {
 public:
  signals_blocked() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal_number : interrupting_signals) {
      sigaddset(&set, signal_number);
    }
    // The earlier mask is kept and put back by the destructor, so signals the caller had already
    // blocked stay blocked.
    pthread_sigmask(SIG_BLOCK, &set, &previous_);
  }
  ~signals_blocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

 private:
  sigset_t previous_;
};

}  // namespace

void remove_on_interruption(const std::filesystem::path& path) {
  const std::string text = path.string();
  // The terminator needs a place too: 4095 bytes fit, 4096 do not.
  if (text.size() >= path_capacity || registered_count == static_cast<sig_atomic_t>(interruption_capacity)) {
    throw packer_error("cannot watch '" + text + "' for interruption");
  }
  const signals_blocked blocked;
  std::memcpy(registered[registered_count], text.c_str(), text.size() + 1);
  registered_count = registered_count + 1;
  if (!handler_installed) {
    for (int signal_number : interrupting_signals) {
      std::signal(signal_number, remove_and_reraise);
    }
    handler_installed = true;
  }
}

void keep_on_interruption(const std::filesystem::path& path) {
  const std::string text = path.string();
  const signals_blocked blocked;
  for (sig_atomic_t index = 0; index < registered_count; ++index) {
    if (text == registered[index]) {
      // Later entries move down one place, which keeps their order for the handler: removing B
      // from A, B, C leaves A, C. Only the first match goes, and an unknown path changes nothing.
      for (sig_atomic_t later = index; later + 1 < registered_count; ++later) {
        std::memcpy(registered[later], registered[later + 1], path_capacity);
      }
      registered_count = registered_count - 1;
      return;
    }
  }
}
