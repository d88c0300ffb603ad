#include "base/tree_sync.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include "base/os_error.hpp"
#include "base/platform/durable_sync.hpp"
#include "base/unique_fd.hpp"
#include "base/worker_pool.hpp"

namespace wrenfold {

namespace {

namespace fs = std::filesystem;

struct Entry {
  fs::path path;
  bool folder;
};

// Lists the folders and regular files under `folder`, without following links. A folder that
// cannot be read is only marked: its entries cannot be synced one by one.
Status list_tree(const fs::path& folder, std::vector<Entry>& entries, bool& unreadable) {
  entries.push_back({folder, true});
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) {
    if (errno == EACCES || errno == EPERM) {
      unreadable = true;
      return {};
    }
    return errno == ENOENT ? Status{} : fail(last_os_error());
  }
  Status listed;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (!entry) {
      if (errno != 0) listed = fail(last_os_error());
      break;
    }
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    fs::path path = folder / entry->d_name;
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      struct stat info {};
      if (::lstat(path.c_str(), &info) != 0) continue;  // gone since it was listed
      type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_LNK;
    }
    if (type == DT_DIR) {
      if (listed = list_tree(path, entries, unreadable); !listed) break;
    } else if (type == DT_REG) {
      entries.push_back({std::move(path), false});
    }
  }
  ::closedir(dir);
  return listed;
}

enum class Synced { yes, gone, unopenable };

Result<Synced> sync_entry(const Entry& entry) {
  // Non-blocking and not following a link: whatever replaced the entry since it was listed
  // (a FIFO, a link) is neither waited on nor followed out of the tree.
  const int flags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | (entry.folder ? O_DIRECTORY : 0);
  UniqueFd fd(::open(entry.path.c_str(), flags));
  if (fd.get() < 0) {
    if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR) return Synced::gone;
    if (errno == EACCES || errno == EPERM) return Synced::unopenable;
    return fail(last_os_error());
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return fail(last_os_error());
  if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) return Synced::gone;
  if (auto synced = sync_one_of_many(fd.get(), entry.folder); !synced) return fail(synced.error());
  return Synced::yes;
}

}  // namespace

Status durable_sync_tree(const fs::path& root) {
  struct stat info {};
  if (::lstat(root.c_str(), &info) != 0) return errno == ENOENT ? Status{} : fail(last_os_error());
  if (!S_ISDIR(info.st_mode)) return fail(os_error_text(ENOTDIR));
  std::vector<Entry> entries;
  bool unreadable = false;
  if (auto listed = list_tree(root, entries, unreadable); !listed) return listed;
  std::atomic<bool> unopenable{unreadable};
  Status synced = run_on_workers(entries.size(), TaskLoad::waiting, [&](std::size_t i) -> Status {
    auto done = sync_entry(entries[i]);
    if (!done) return fail(done.error());
    if (*done == Synced::unopenable) unopenable = true;
    return {};
  });
  if (!synced) return synced;
  // The only way to sync what cannot be opened is to sync everything.
  if (unopenable) return durable_sync_file_system(root);
  return flush_drive_cache(root);
}

}  // namespace wrenfold
