/*
 * In test builds, kills the process without any cleanup when the step reached matches the
 * environment variable.
 */
#include "core/store/crash_points.hpp"

#ifdef WRENFOLD_TEST_FACILITIES
#include <csignal>
#include <cstdlib>

namespace wrenfold {

void stop_here_if_asked(std::string_view step) {
  const char* wanted = std::getenv("WRENFOLD_TEST_KILL_AT");
  if (wanted && step == wanted) std::raise(SIGKILL);
}

}  // namespace wrenfold
#endif
