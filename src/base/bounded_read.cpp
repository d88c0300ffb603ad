#include "base/bounded_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/os_error.hpp"
#include "base/text_utf8.hpp"
#include "base/unique_fd.hpp"

namespace wrenfold {

namespace {

std::string too_large_text(const std::filesystem::path& path, std::uint64_t max_bytes) {
  return "'" + path.string() + "' is too large to read (over " + std::to_string(max_bytes / kMiB) + " MB).";
}

}  // namespace

Result<std::string> read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer. It changes nothing
  // for regular files, the only kind read past fstat.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) return fail(last_os_error());
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return fail(last_os_error());
  if (S_ISDIR(info.st_mode)) return fail(os_error_text(EISDIR));
  if (!S_ISREG(info.st_mode)) return fail("'" + path.string() + "' is not a regular file.");
  if (static_cast<std::uint64_t>(info.st_size) > max_bytes) return fail(too_large_text(path, max_bytes));

  std::string content;
  content.resize(static_cast<std::size_t>(info.st_size));
  std::size_t filled = 0;
  for (;;) {
    // The file may have grown since fstat: read one byte past the limit to notice.
    if (filled == content.size()) {
      if (content.size() > max_bytes) return fail(too_large_text(path, max_bytes));
      content.resize(std::min<std::uint64_t>(std::max<std::size_t>(content.size() * 2, 65536), max_bytes + 1));
    }
    ssize_t n = ::read(fd.get(), content.data() + filled, content.size() - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_os_error());
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  content.resize(filled);
  return content;
}

Result<std::string> read_regular_text_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  auto content = read_regular_file(path, max_bytes);
  if (!content) return fail(content.error());
  if (!is_valid_utf8(*content)) return fail("stream did not contain valid UTF-8");
  return std::move(*content);
}

}  // namespace wrenfold
