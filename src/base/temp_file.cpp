/*
 * Creates a uniquely named file, takes its content, then renames it into place or removes it. Two
 * fields carry the state: fd_ is -1 once the descriptor is closed, and path_ is empty once no
 * temporary name is left to remove. finish and discard test them, so either can be called again
 * without harm.
 */
#include "base/temp_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/fs_util.hpp"
#include "base/os_error.hpp"
#include "base/platform/durable_sync.hpp"
#include "base/uuid.hpp"

namespace wrenfold {

Result<TempFile> TempFile::create_in(const std::filesystem::path& folder, std::string_view prefix, std::string_view suffix) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    auto random = random_hex(8);
    if (!random) return fail(random.error());
    std::filesystem::path path = folder / (std::string(prefix) + *random + std::string(suffix));
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return TempFile(std::move(path), fd);
    // Only a name that is already taken is worth another try with new random digits.
    if (errno != EEXIST) return fail(last_os_error());
  }
  return fail(os_error_text(EEXIST));
}

Result<TempFile> TempFile::create_beside(const std::filesystem::path& final_path) {
  return create_in(final_path.parent_path(), final_path.filename().string() + ".tmp-");
}

// The source gives up descriptor and name, so its destructor neither closes nor unlinks what this
// object now owns. A moved-from path has no guaranteed value, hence the clear.
TempFile::TempFile(TempFile&& other) noexcept : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) { other.path_.clear(); }

TempFile::~TempFile() { discard(); }

Status TempFile::write(std::string_view bytes) {
  if (fd_ < 0) return fail(os_error_text(EBADF));
  return write_all_to_fd(fd_, bytes);
}

Status TempFile::finish() {
  if (fd_ < 0) return {};
  Status synced = durable_sync(fd_);
  // Closes even when the sync failed, and a sync error takes precedence over a close error.
  const int closed = ::close(std::exchange(fd_, -1));
  if (!synced) return synced;
  if (closed != 0) return fail(last_os_error());
  return {};
}

Status TempFile::commit(const std::filesystem::path& final_path, FolderSync folder_sync) {
  if (path_.empty()) return fail(os_error_text(ENOENT));
  if (auto finished = finish(); !finished) return finished;
  if (::rename(path_.c_str(), final_path.c_str()) != 0) return fail(last_os_error());
  path_.clear();
  // A bare name such as "a.txt" has an empty parent path, which stands for the current folder.
  Status synced = durable_sync_folder(final_path.parent_path().empty() ? std::filesystem::path(".") : final_path.parent_path());
  if (folder_sync == FolderSync::kReported) return synced;
  return {};
}

void TempFile::discard() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (!path_.empty()) {
    ::unlink(path_.c_str());
    path_.clear();
  }
}

}  // namespace wrenfold
