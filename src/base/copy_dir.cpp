#include "base/copy_dir.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#ifdef __APPLE__
#include <sys/clonefile.h>
#endif

#include "base/fs_util.hpp"
#include "base/os_error.hpp"
#include "base/platform/copy_range.hpp"
#include "base/platform/file_times.hpp"
#include "base/unique_fd.hpp"
#include "base/worker_pool.hpp"

namespace wrenfold {

namespace {

class Dir {
 public:
  explicit Dir(DIR* dir) : dir_(dir) {}
  Dir(const Dir&) = delete;
  Dir& operator=(const Dir&) = delete;
  ~Dir() {
    if (dir_) ::closedir(dir_);
  }
  DIR* get() const { return dir_; }

 private:
  DIR* dir_;
};

Status check_regular(const struct stat& info, const std::filesystem::path& from) {
  if (S_ISREG(info.st_mode)) return {};
  if (S_ISDIR(info.st_mode)) return fail(os_error_text(EISDIR));
  return fail("Cannot copy '" + from.string() + "': it is not a regular file");
}

}  // namespace

Status copy_file_keeping_mode(const std::filesystem::path& from, const std::filesystem::path& to) {
  struct stat info {};
#ifdef __APPLE__
  // Checked before cloning: clonefile would copy a whole folder.
  if (::stat(from.c_str(), &info) != 0) return fail(last_os_error());
  if (auto regular = check_regular(info, from); !regular) return regular;
  // A copy-on-write clone when the target is new and on the same volume; keeps the mode.
  if (::clonefile(from.c_str(), to.c_str(), 0) == 0) return {};
#endif
  // Non-blocking, so that opening a FIFO does not wait for a writer; the fstat below then refuses
  // it. The flag changes nothing for the regular files that are copied.
  UniqueFd in(::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (in.get() < 0) return fail(last_os_error());
  if (::fstat(in.get(), &info) != 0) return fail(last_os_error());
  if (auto regular = check_regular(info, from); !regular) return regular;
  const mode_t permissions = info.st_mode & 07777;
  // A new file takes its mode from open, less the umask; only an existing file (which keeps its own
  // mode) or bits the umask took away need a chmod. Asking costs an fstat, which unlike a chmod does
  // not dirty the inode.
  bool created = true;
  UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, permissions));
  if (out.get() < 0 && errno == EEXIST) {
    created = false;
    out = UniqueFd(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, permissions));
  }
  if (out.get() < 0) return fail(last_os_error());
  if (auto copied = copy_file_bytes(in.get(), out.get(), info.st_size); !copied) return copied;
  bool set_mode = !created;
  if (created) {
    struct stat made {};
    if (::fstat(out.get(), &made) != 0) return fail(last_os_error());
    set_mode = (made.st_mode & 07777) != permissions;
  }
  if (set_mode && ::fchmod(out.get(), permissions) != 0) return fail(last_os_error());
  // The copy keeps the source's modification time, so that a copy nobody changed since can be told
  // from one that was changed without reading either.
  if (!set_modification_time(out.get(), modification_time(info))) return fail(last_os_error());
  return out.close();
}

namespace {

}  // namespace

bool same_file_content(const std::filesystem::path& from, const std::filesystem::path& to) {
  UniqueFd a(::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  UniqueFd b(::open(to.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  struct stat info_a {}, info_b {};
  if (a.get() < 0 || b.get() < 0 || ::fstat(a.get(), &info_a) != 0 || ::fstat(b.get(), &info_b) != 0) return false;
  if (!S_ISREG(info_a.st_mode) || !S_ISREG(info_b.st_mode) || info_a.st_size != info_b.st_size ||
      (info_a.st_mode & 07777) != (info_b.st_mode & 07777))
    return false;
  constexpr std::size_t kPiece = 256 * 1024;
  std::unique_ptr<char[]> piece_a(new char[kPiece]), piece_b(new char[kPiece]);
  for (;;) {
    const ssize_t n = ::read(a.get(), piece_a.get(), kPiece);
    if (n < 0) return false;
    if (n == 0) return ::read(b.get(), piece_b.get(), 1) == 0;
    std::size_t got = 0;
    while (got < static_cast<std::size_t>(n)) {
      const ssize_t m = ::read(b.get(), piece_b.get() + got, static_cast<std::size_t>(n) - got);
      if (m <= 0) return false;
      got += static_cast<std::size_t>(m);
    }
    if (std::memcmp(piece_a.get(), piece_b.get(), got) != 0) return false;
  }
}

namespace {

enum class Existing { replace, keep_when_same };

struct FileCopy {
  std::filesystem::path from;
  std::filesystem::path to;
};

// Walks `source`, making the folders of the copy as it goes, and lists the files to copy.
Status plan_tree(const std::filesystem::path& source, const std::filesystem::path& destination,
                 const std::function<bool(std::string_view name)>& leave_out, Existing existing, std::vector<FileCopy>& files) {
  if (existing == Existing::keep_when_same) {
    // Where a folder belongs, anything else goes first.
    struct stat info {};
    if (::lstat(destination.c_str(), &info) == 0 && !S_ISDIR(info.st_mode) && ::unlink(destination.c_str()) != 0)
      return fail(last_os_error());
  }
  if (auto made = create_dir_all(destination); !made) return made;
  Dir dir(::opendir(source.c_str()));
  if (!dir.get()) return fail(last_os_error());
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (!entry) {
      if (errno != 0) return fail(last_os_error());
      return {};
    }
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    if (leave_out && leave_out(name)) continue;
    std::filesystem::path from = source / name;
    std::filesystem::path to = destination / name;
    bool is_dir = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat info {};
      if (::lstat(from.c_str(), &info) != 0) return fail(last_os_error());
      is_dir = S_ISDIR(info.st_mode);
    }
    if (is_dir) {
      if (auto planned = plan_tree(from, to, nullptr, existing, files); !planned) return planned;
    } else {
      files.push_back({std::move(from), std::move(to)});
    }
  }
}

Status copy_one(const FileCopy& file, Existing existing) {
  if (existing == Existing::keep_when_same) {
    if (same_file_content(file.from, file.to)) return {};
    // Only a regular file is written over: a folder cannot be, and a link would be followed out of
    // the copy.
    struct stat info {};
    if (::lstat(file.to.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
      if (S_ISDIR(info.st_mode)) {
        remove_tree_quietly(file.to);
      } else if (::unlink(file.to.c_str()) != 0) {
        return fail(last_os_error());
      }
    }
  }
  return copy_file_keeping_mode(file.from, file.to);
}

// Copies the files on every core: a copy inside the kernel is bound by the processor, not the disk,
// while the data goes to the page cache. After the first failure no new file is started.
Status copy_files(const std::vector<FileCopy>& files, Existing existing) {
  return run_on_workers(files.size(), TaskLoad::processor, [&](std::size_t i) { return copy_one(files[i], existing); });
}

Status copy_tree(const std::filesystem::path& source, const std::filesystem::path& destination,
                 const std::function<bool(std::string_view name)>& leave_out, Existing existing) {
  std::vector<FileCopy> files;
  if (auto planned = plan_tree(source, destination, leave_out, existing, files); !planned) return planned;
  return copy_files(files, existing);
}

}  // namespace

Status copy_dir_all(const std::filesystem::path& source, const std::filesystem::path& destination) {
  return copy_tree(source, destination, nullptr, Existing::replace);
}

Status copy_dir_all_except(const std::filesystem::path& source, const std::filesystem::path& destination,
                           const std::function<bool(std::string_view name)>& leave_out) {
  return copy_tree(source, destination, leave_out, Existing::replace);
}

Status repair_copy_except(const std::filesystem::path& source, const std::filesystem::path& destination,
                          const std::function<bool(std::string_view name)>& leave_out) {
  return copy_tree(source, destination, leave_out, Existing::keep_when_same);
}

}  // namespace wrenfold
