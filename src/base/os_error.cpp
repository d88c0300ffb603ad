#include "base/os_error.hpp"

#include <cerrno>
#include <cstring>

namespace wrenfold {

std::string os_error_text(int errnum) {
  char buffer[256];
  // GNU strerror_r may return a static string instead of filling the buffer.
  const char* message = strerror_r(errnum, buffer, sizeof buffer);
  return std::string(message) + " (os error " + std::to_string(errnum) + ")";
}

std::string os_error_text(const std::error_code& ec) {
  if (ec.category() == std::generic_category() || ec.category() == std::system_category()) return os_error_text(ec.value());
  return ec.message();
}

std::string last_os_error() { return os_error_text(errno); }

}  // namespace wrenfold
