/*
 * Pushes written data towards stable storage at three scopes: one descriptor, one folder or a
 * whole file system. The path versions open a descriptor, sync through it and close it, building
 * any error text before close can change errno. For many files, sync_one_of_many runs on each and
 * flush_drive_cache once afterwards.
 */
#include "base/platform/durable_sync.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/os_error.hpp"

namespace wrenfold {

Status durable_sync(int fd) {
#ifdef __APPLE__
  if (::fcntl(fd, F_FULLFSYNC) == 0) return {};
  // Only these two errors fall through to fsync; another one is a real failure to flush.
  if (errno != ENOTSUP && errno != EINVAL) return fail(last_os_error());
#endif
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return fail(last_os_error());
  }
  return {};
}

Status durable_sync_folder(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(last_os_error());
  Status synced = durable_sync(fd);
  ::close(fd);
  return synced;
}

Status durable_sync_file_system(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(last_os_error());
  Status synced;
#ifdef __linux__
  if (::syncfs(fd) != 0) synced = fail(last_os_error());
#else
  ::sync();
  synced = durable_sync(fd);
#endif
  ::close(fd);
  return synced;
}

Status sync_one_of_many(int fd, bool folder) {
  for (;;) {
#ifdef __linux__
    // fdatasync skips metadata not needed to read the data back, such as timestamps.
    const int synced = folder ? ::fsync(fd) : ::fdatasync(fd);
#else
    (void)folder;
    const int synced = ::fsync(fd);
#endif
    if (synced == 0) return {};
    if (errno != EINTR) return fail(last_os_error());
  }
}

Status flush_drive_cache(const std::filesystem::path& path) {
#ifdef __APPLE__
  // The folder version opens with O_DIRECTORY, so path must be a folder here.
  return durable_sync_folder(path);
#else
  (void)path;
  return {};
#endif
}

void start_writeback(int fd, std::uint64_t offset, std::uint64_t length) {
#ifdef __linux__
  (void)::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
#else
  (void)fd;
  (void)offset;
  (void)length;
#endif
}

}  // namespace wrenfold
