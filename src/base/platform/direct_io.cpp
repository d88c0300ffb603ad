#include "base/platform/direct_io.hpp"

#include <fcntl.h>

namespace wrenfold {

#if defined(__APPLE__)
// F_NOCACHE keeps the data out of the unified buffer cache; aligned writes then go to the device.
bool start_direct_writes(int fd) { return ::fcntl(fd, F_NOCACHE, 1) == 0; }
void stop_direct_writes(int fd) { ::fcntl(fd, F_NOCACHE, 0); }
#elif defined(__linux__)
bool start_direct_writes(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_DIRECT) == 0;
}
void stop_direct_writes(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_DIRECT);
}
#else
bool start_direct_writes(int) { return false; }
void stop_direct_writes(int) {}
#endif

}  // namespace wrenfold
