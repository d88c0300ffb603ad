/*
 * Small file helpers over POSIX calls that turn failures into error texts. Reads and writes loop
 * until all bytes are handled, retrying when a signal interrupts them, and read_text_file adds a
 * UTF-8 check to read_file.
 */
#include "fs_util.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "os_error.hpp"
#include "text_utf8.hpp"

namespace wrenfold {

Status create_dir_all(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(os_error_text(ec));
  return {};
}

Result<std::string> read_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(last_os_error());
  std::string content;
  struct stat info {};
  // The size is only a hint for reserving memory; the loop reads to the end whatever fstat says.
  if (::fstat(fd, &info) == 0 && info.st_size > 0) content.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The text is taken before close, which may change errno.
      std::string error = last_os_error();
      ::close(fd);
      return fail(error);
    }
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return content;
}

Result<std::string> read_text_file(const fs::path& path) {
  auto content = read_file(path);
  if (!content) return content;
  if (!is_valid_utf8(*content)) return fail("stream did not contain valid UTF-8");
  return content;
}

Status write_all_to_fd(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_os_error());
    }
    // A write may accept only part of the bytes, so the rest goes round again.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Status write_file(const fs::path& path, std::string_view content) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(last_os_error());
  if (auto written = write_all_to_fd(fd, content); !written) {
    ::close(fd);
    return written;
  }
  // Some file systems report a failed write only at close.
  if (::close(fd) != 0) return fail(last_os_error());
  return {};
}

// Uses lstat, so a symbolic link with no target still counts. Any lstat failure, including a
// denied permission, gives false.
bool entry_exists(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace wrenfold
