#include "copy_dir.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#ifdef __APPLE__
#include <copyfile.h>
#include <sys/clonefile.h>
#endif

#include "fs_util.hpp"
#include "os_error.hpp"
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

Status copy_bytes_by_read_write(int in, int out) {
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

#ifdef __linux__
// The kernel copies (or shares extents) without the bytes passing through this process.
Status copy_bytes(int in, int out, off_t size) {
  bool first = true;
  for (;;) {
    std::size_t want = size > 0 ? static_cast<std::size_t>(size) : std::size_t{1} << 30;
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, want, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Not offered between these two files: the ordinary way works everywhere.
      if (first && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EPERM))
        return copy_bytes_by_read_write(in, out);
      return fail(last_os_error());
    }
    first = false;
    if (n == 0) return {};  // end of file (the file may have grown or shrunk since fstat)
    size = size > n ? size - n : 0;
  }
}
#elif defined(__APPLE__)
Status copy_bytes(int in, int out, off_t) {
  if (::fcopyfile(in, out, nullptr, COPYFILE_DATA) == 0) return {};
  return fail(last_os_error());
}
#else
Status copy_bytes(int in, int out, off_t) { return copy_bytes_by_read_write(in, out); }
#endif

Status check_regular(const struct stat& info, const std::filesystem::path& from) {
  if (S_ISREG(info.st_mode)) return {};
  if (S_ISDIR(info.st_mode)) return fail(os_error_text(EISDIR));
  return fail("Cannot copy '" + from.string() + "': it is not a regular file");
}

}  // namespace

Status copy_file_keeping_mode(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Checked before opening: opening a FIFO for reading would wait for a writer.
  struct stat info {};
  if (::stat(from.c_str(), &info) != 0) return fail(last_os_error());
  if (auto regular = check_regular(info, from); !regular) return regular;
#ifdef __APPLE__
  // A copy-on-write clone when the target is new and on the same volume; keeps the mode.
  if (::clonefile(from.c_str(), to.c_str(), 0) == 0) return {};
#endif
  UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return fail(last_os_error());
  if (::fstat(in.get(), &info) != 0) return fail(last_os_error());
  if (auto regular = check_regular(info, from); !regular) return regular;
  const mode_t permissions = info.st_mode & 07777;
  UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, permissions));
  if (out.get() < 0) return fail(last_os_error());
  if (auto copied = copy_bytes(in.get(), out.get(), info.st_size); !copied) return copied;
  // The open mode was reduced by the umask, and an existing file kept its own mode.
  if (::fchmod(out.get(), permissions) != 0) return fail(last_os_error());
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
