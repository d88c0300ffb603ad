#include "copy_dir.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#ifdef __APPLE__
#include <sys/clonefile.h>
#endif

#include "fs_util.hpp"
#include "os_error.hpp"
#include "platform_copy_range.hpp"
#include "unique_fd.hpp"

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
  return out.close();
}

Status copy_dir_all(const std::filesystem::path& source, const std::filesystem::path& destination) {
  return copy_dir_all_except(source, destination, nullptr);
}

Status copy_dir_all_except(const std::filesystem::path& source, const std::filesystem::path& destination,
                           const std::function<bool(std::string_view name)>& leave_out) {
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
    const std::filesystem::path from = source / name;
    const std::filesystem::path to = destination / name;
    bool is_dir = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat info {};
      if (::lstat(from.c_str(), &info) != 0) return fail(last_os_error());
      is_dir = S_ISDIR(info.st_mode);
    }
    Status copied = is_dir ? copy_dir_all(from, to) : copy_file_keeping_mode(from, to);
    if (!copied) return copied;
  }
}

}  // namespace wrenfold
