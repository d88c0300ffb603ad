#include "state_store.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <mutex>

#include "fs_util.hpp"
#include "json_rules.hpp"
#include "os_error.hpp"
#include "text_utf8.hpp"

namespace wrenfold {

namespace {

constexpr const char* kStateFileName = "state.json";
constexpr const char* kLockFileName = ".state.lock";

// The one piece of global mutable state: it orders state changes between threads of this process.
std::mutex& state_mutex() {
  static std::mutex mutex;
  return mutex;
}

enum class FileCondition { missing, readable, unreadable };

struct StateRead {
  FileCondition condition;
  AppState state;
};

StateRead read_state_file(const fs::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return {FileCondition::missing, AppState{}};
  auto text = read_text_file(file);
  if (!text) return {FileCondition::unreadable, AppState{}};
  auto state = parse_app_state(*text);
  if (!state) return {FileCondition::unreadable, AppState{}};
  return {FileCondition::readable, std::move(*state)};
}

std::string utc_stamp() {
  std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm parts{};
  ::gmtime_r(&now, &parts);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y%m%dT%H%M%SZ", &parts);
  return buffer;
}

// Keeps an unreadable state file under a new name (a hard link, so the bytes are never copied or lost).
Status keep_unreadable_aside(const fs::path& file) {
  std::string base = file.string() + ".unreadable-" + utc_stamp();
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::string candidate = attempt == 0 ? base : base + "-" + std::to_string(attempt);
    if (::link(file.c_str(), candidate.c_str()) == 0) return {};
    if (errno != EEXIST) return fail(last_os_error());
  }
  return fail("Could not find a free name to keep the unreadable state file aside");
}

Status write_all_and_sync(int fd, std::string_view bytes) {
  if (auto written = write_all_to_fd(fd, bytes); !written) return written;
  if (::fsync(fd) != 0) return fail(last_os_error());
  return {};
}

}  // namespace

AppState load_state_from(const fs::path& dir) { return read_state_file(dir / kStateFileName).state; }

std::string state_file_text(const AppState& state) { return to_pretty_text(to_json(state)); }

Status save_state_to(const AppState& state, const fs::path& dir) {
  const fs::path file = dir / kStateFileName;
  if (auto created = create_dir_all(dir); !created) return created;

  // Opening the present file for writing gives the same refusal a write in place would:
  // a folder named state.json, or a file the player made read-only, stays as it is.
  int probe = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
  if (probe >= 0) {
    ::close(probe);
  } else if (errno != ENOENT) {
    return fail(last_os_error());
  }

  const std::string text = state_file_text(state);
  std::string temp = (dir / (std::string(kStateFileName) + ".tmp-XXXXXX")).string();
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return fail(last_os_error());
  // mkstemp makes 0600 files; give the state file the usual 0666 less the umask.
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd, 0666 & ~mask);
  auto written = write_all_and_sync(fd, text);
  ::close(fd);
  if (!written) {
    ::unlink(temp.c_str());
    return written;
  }

  if (read_state_file(file).condition == FileCondition::unreadable) {
    if (auto kept = keep_unreadable_aside(file); !kept) {
      ::unlink(temp.c_str());
      return kept;
    }
  }
  if (::rename(temp.c_str(), file.c_str()) != 0) {
    std::string error = last_os_error();
    ::unlink(temp.c_str());
    return fail(error);
  }
  return {};
}

StateLock::StateLock(int fd) : fd_(fd), owns_mutex_(true) {}

StateLock::StateLock(StateLock&& other) noexcept : fd_(other.fd_), owns_mutex_(other.owns_mutex_) {
  other.fd_ = -1;
  other.owns_mutex_ = false;
}

StateLock::~StateLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the descriptor releases the flock
  if (owns_mutex_) state_mutex().unlock();
}

Result<StateLock> lock_state(const fs::path& data_dir) {
  state_mutex().lock();
  auto unlock_on_failure = [](std::string error) {
    state_mutex().unlock();
    return fail(std::move(error));
  };
  if (auto created = create_dir_all(data_dir); !created) return unlock_on_failure(created.error());
  int fd = ::open((data_dir / kLockFileName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return unlock_on_failure(last_os_error());
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    std::string error = last_os_error();
    ::close(fd);
    return unlock_on_failure(error);
  }
  return StateLock(fd);
}

}  // namespace wrenfold
