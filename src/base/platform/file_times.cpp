/*
 * Reads and sets modification times across differing stat layouts.
 */
#include "base/platform/file_times.hpp"

namespace wrenfold {

timespec modification_time(const struct stat& info) {
#ifdef __APPLE__
  return info.st_mtimespec;
#else
  return info.st_mtim;
#endif
}

bool set_modification_time(int fd, const timespec& time) {
  // futimens takes the access time first; UTIME_OMIT leaves it alone.
  const timespec times[2] = {{0, UTIME_OMIT}, time};
  return ::futimens(fd, times) == 0;
}

}  // namespace wrenfold
