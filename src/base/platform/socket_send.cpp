#include "base/platform/socket_send.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#if defined(__linux__)
#include <sys/sendfile.h>
#endif

namespace wrenfold {

namespace {

msghdr message_of(const iovec* pieces, int count) {
  msghdr message{};
  message.msg_iov = const_cast<iovec*>(pieces);
  message.msg_iovlen = static_cast<decltype(message.msg_iovlen)>(count);
  return message;
}

[[maybe_unused]] ssize_t send_by_reading(int socket, int file, std::uint64_t offset, std::size_t count) {
  static thread_local std::vector<char> buffer(1 << 17);
  const ssize_t got = ::pread(file, buffer.data(), std::min(count, buffer.size()), static_cast<off_t>(offset));
  if (got <= 0) return got;
  const iovec piece{buffer.data(), static_cast<std::size_t>(got)};
  return send_gathered(socket, &piece, 1, false);
}

}  // namespace

#if defined(__linux__)

ssize_t send_gathered(int socket, const iovec* pieces, int count, bool more) {
  const msghdr message = message_of(pieces, count);
  return ::sendmsg(socket, &message, MSG_NOSIGNAL | (more ? MSG_MORE : 0));
}

ssize_t send_file_range(int socket, int file, std::uint64_t offset, std::size_t count) {
  off_t at = static_cast<off_t>(offset);
  const ssize_t sent = ::sendfile(socket, file, &at, count);
  // A file system that cannot hand its pages to a socket: the bytes go through this process.
  if (sent < 0 && (errno == EINVAL || errno == ENOSYS)) return send_by_reading(socket, file, offset, count);
  return sent;
}

#else

ssize_t send_gathered(int socket, const iovec* pieces, int count, bool) {
#ifdef SO_NOSIGPIPE
  // The socket itself is told not to raise SIGPIPE; there is no per-call flag here.
  const int one = 1;
  ::setsockopt(socket, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one);
#endif
  const msghdr message = message_of(pieces, count);
  return ::sendmsg(socket, &message, 0);
}

// Elsewhere the bytes go through this process.
ssize_t send_file_range(int socket, int file, std::uint64_t offset, std::size_t count) {
  return send_by_reading(socket, file, offset, count);
}

#endif

}  // namespace wrenfold
