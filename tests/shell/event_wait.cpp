#include "event_wait.hpp"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace wrenfold::test {

bool process_events_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  QTimer tick;  // wakes the wait below so the deadline is checked
  tick.start(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

}  // namespace wrenfold::test
