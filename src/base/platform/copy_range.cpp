#include "base/platform/copy_range.hpp"

#include <unistd.h>

#include <cerrno>

#ifdef __APPLE__
#include <copyfile.h>
#endif

#include "base/os_error.hpp"

namespace wrenfold {

namespace {

[[maybe_unused]] Status copy_by_read_write(int in, int out) {
  static thread_local char buffer[1 << 17];
  for (;;) {
    ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(last_os_error());
    }
    if (got == 0) return {};
    for (ssize_t done = 0; done < got;) {
      ssize_t put = ::write(out, buffer + done, static_cast<std::size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        return fail(last_os_error());
      }
      done += put;
    }
  }
}

}  // namespace

#if defined(__linux__)
// The kernel copies (or shares extents) without the bytes passing through this process.
Status copy_file_bytes(int in, int out, off_t size) {
  bool first = true;
  for (;;) {
    std::size_t want = size > 0 ? static_cast<std::size_t>(size) : std::size_t{1} << 30;
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, want, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Not offered between these two files: the ordinary way works everywhere.
      if (first && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EPERM))
        return copy_by_read_write(in, out);
      return fail(last_os_error());
    }
    first = false;
    if (n == 0) return {};  // end of file (the file may have grown or shrunk since fstat)
    size = size > n ? size - n : 0;
  }
}
#elif defined(__APPLE__)
Status copy_file_bytes(int in, int out, off_t) {
  if (::fcopyfile(in, out, nullptr, COPYFILE_DATA) == 0) return {};
  return fail(last_os_error());
}
#else
Status copy_file_bytes(int in, int out, off_t) { return copy_by_read_write(in, out); }
#endif

}  // namespace wrenfold
