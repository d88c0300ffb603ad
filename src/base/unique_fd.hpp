#pragma once
// An owned file descriptor: closed on every path out, and closable early so that a late write
// error (reported by close) is not lost.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string_view>
#include <utility>

#include "base/fs_util.hpp"
#include "base/os_error.hpp"
#include "base/result.hpp"

namespace wrenfold {

class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  Status write_all(std::string_view bytes) const { return write_all_to_fd(fd_, bytes); }
  /** Closes now and reports the outcome. */
  Status close() {
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) return fail(last_os_error());
    return {};
  }

 private:
  void reset() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }
  int fd_;
};

/** Creates or truncates a file for writing (new files 0666 less the umask). */
inline Result<UniqueFd> create_for_writing(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd.valid()) return fail(last_os_error());
  return fd;
}

}  // namespace wrenfold
