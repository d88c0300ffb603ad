/*
 * Reads, writes, lists and removes files through POSIX calls and std::filesystem, returning the OS
 * message when a read or write fails. The read and write loops share one pattern: EINTR repeats
 * the call, another error ends the loop with the text for errno, and a short count just means
 * another turn. write_file wraps write_all_to_fd in an open and a close, and remove_entries_named
 * runs remove_tree_quietly over what entries_named collected. Listing and removing report no
 * errors, so a caller cannot tell a failure from having had nothing to do.
 */
#include "base/fs_util.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "base/os_error.hpp"
#include "base/platform/readahead.hpp"
#include "base/unique_fd.hpp"

namespace wrenfold {

namespace {
constexpr std::size_t kReadBlockBytes = std::size_t{1} << 20;
}  // namespace

Status create_dir_all(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(os_error_text(ec));
  return {};
}

Status read_file_in_pieces(const fs::path& path, std::size_t piece_bytes, const std::function<void(std::string_view)>& sink) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return fail(last_os_error());
  advise_sequential_read(fd.get(), 0, 0);
  // piece_bytes must be above zero: a read into an empty buffer returns 0, which the loop takes
  // for the end of the file.
  std::vector<char> piece(piece_bytes);
  for (;;) {
    ssize_t n = ::read(fd.get(), piece.data(), piece.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_os_error());  // a folder fails here: it opens, but reading it does not
    }
    if (n == 0) return {};
    // The view points into the reused buffer, so the sink must copy what it wants to keep before
    // it returns.
    sink(std::string_view(piece.data(), static_cast<std::size_t>(n)));
  }
}

Result<std::string> read_fd_to_end(int fd) {
  std::string content;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    // The descriptor may be partway through: a 100-byte file at offset 40 reserves 60. The loop
    // still reads until 0, so a size that has changed since does no harm.
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    // Reserving leaves the pages untouched until the bytes arrive, unlike resizing, which would
    // fill the whole text with zeros first.
    if (at >= 0 && info.st_size > at) content.reserve(static_cast<std::size_t>(info.st_size - at));
  }
  // Each block is read into a buffer that stays in cache and copied on from there once.
  std::unique_ptr<char[]> block(new char[kReadBlockBytes]);
  for (;;) {
    const ssize_t n = ::read(fd, block.get(), kReadBlockBytes);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_os_error());
    }
    if (n == 0) return content;
    content.append(block.get(), static_cast<std::size_t>(n));
  }
}

Status write_all_to_fd(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_os_error());
    }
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
  // Close can be the first call to report a delayed write error, so its failure counts as a failed
  // write.
  if (::close(fd) != 0) return fail(last_os_error());
  return {};
}

bool entry_exists(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

void remove_tree_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

std::vector<fs::path> entries_named(const fs::path& dir, const std::function<bool(std::string_view)>& matches) {
  std::vector<fs::path> found;
  DIR* folder = ::opendir(dir.c_str());
  if (!folder) return found;
  while (const dirent* entry = ::readdir(folder)) {
    // readdir also yields "." and "..", so matches must turn them down, above all when the result
    // is to be removed.
    if (matches(entry->d_name)) found.push_back(dir / entry->d_name);
  }
  ::closedir(folder);
  return found;
}

void remove_entries_named(const fs::path& dir, const std::function<bool(std::string_view)>& matches) {
  for (const fs::path& path : entries_named(dir, matches)) remove_tree_quietly(path);
}

}  // namespace wrenfold
