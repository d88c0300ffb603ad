/*
 * Blocks the two stop signals, then has one thread take them through sigwait and pass each to the
 * callback, until destruction sets the flag, wakes that thread with a signal of its own and joins
 * it.
 */
#include "stop_signals.hpp"

#include <csignal>

namespace hearthloft {

namespace {
sigset_t stop_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}
}  // namespace

StopSignals::StopSignals(std::function<void(int)> on_stop) : on_stop_(std::move(on_stop)) {
  const sigset_t set = stop_set();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  waiter_ = std::thread([this, set] {
    int signal = 0;
    while (sigwait(&set, &signal) == 0) {
      if (done_) return;
      on_stop_(signal);
    }
  });
}

StopSignals::~StopSignals() {
  done_ = true;
  pthread_kill(waiter_.native_handle(), SIGTERM);  // wakes sigwait, which now ends
  waiter_.join();
}

}  // namespace hearthloft
