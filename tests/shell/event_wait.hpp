#pragma once
// Runs the main thread's event loop until a condition holds, as the app's loop would.
#include <chrono>
#include <functional>

namespace wrenfold::test {

/** True when `done` became true before the time ran out. */
bool process_events_until(const std::function<bool()>& done,
                          std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace wrenfold::test
