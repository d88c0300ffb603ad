#include "descriptor_limit.hpp"

#include <sys/resource.h>

namespace hearthloft {

std::size_t raise_descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    // macOS reports an unlimited hard limit but refuses a soft one beyond its per-process maximum.
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0 || (raised.rlim_cur = 10240, ::setrlimit(RLIMIT_NOFILE, &raised) == 0))
      limit = raised;
  }
  return limit.rlim_cur == RLIM_INFINITY ? 1 << 20 : static_cast<std::size_t>(limit.rlim_cur);
}

}  // namespace hearthloft
