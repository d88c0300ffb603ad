/*
 * Asks the kernel which boot this is, by sysctl on macOS and from a /proc file on Linux, with an
 * empty string for failure.
 */
#include "base/platform/boot_id.hpp"

#include <fcntl.h>
#include <unistd.h>

#if defined(__APPLE__)
#include <sys/sysctl.h>
#endif

namespace wrenfold {

#if defined(__APPLE__)
std::string current_boot_id() {
  char uuid[64] = {};
  // One byte short of the zeroed array, so a terminator always remains.
  std::size_t size = sizeof uuid - 1;
  if (::sysctlbyname("kern.bootsessionuuid", uuid, &size, nullptr, 0) != 0) return {};
  return std::string(uuid);
}
#elif defined(__linux__)
std::string current_boot_id() {
  const int fd = ::open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char text[64];
  const ssize_t n = ::read(fd, text, sizeof text);
  ::close(fd);
  if (n <= 0) return {};
  std::string id(text, static_cast<std::size_t>(n));
  while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
  return id;
}
#else
std::string current_boot_id() { return {}; }
#endif

}  // namespace wrenfold
