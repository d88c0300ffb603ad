#pragma once
// SIGINT and SIGTERM, received by one thread of their own instead of interrupting whichever
// thread happens to run: it calls `on_stop` once. Build this before any other thread starts, so
// that every thread inherits the blocked signals.
#include <pthread.h>

#include <atomic>
#include <functional>
#include <thread>

namespace hearthloft {

class StopSignals {
 public:
  explicit StopSignals(std::function<void(int signal)> on_stop);
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  std::function<void(int)> on_stop_;
  std::atomic<bool> done_{false};
  std::thread waiter_;
};

}  // namespace hearthloft
