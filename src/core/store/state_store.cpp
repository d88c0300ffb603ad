#include "core/store/state_store.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ctime>
#include <mutex>

#include "base/bounded_read.hpp"
#include "base/fs_util.hpp"
#include "base/os_error.hpp"
#include "base/temp_file.hpp"
#include "base/text_utf8.hpp"
#include "core/model/json_rules.hpp"
#include "core/store/crash_points.hpp"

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
  // A pipe, a device or a huge file in its place reads as unreadable at once, without blocking.
  auto text = read_regular_text_file(file, kStateFileMaxBytes);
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

// A file larger than the reader takes would read back as no state at all.
Status refuse_when_too_large(std::uint64_t text_bytes) {
  if (text_bytes <= kStateFileMaxBytes) return {};
  return fail("The saved state would be larger than " + std::to_string(kStateFileMaxBytes / kMiB) + " MB; nothing was changed.");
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

}  // namespace

AppState load_state_from(const fs::path& dir) { return read_state_file(dir / kStateFileName).state; }

std::string state_file_text(const AppState& state) { return to_pretty_text(to_json(state)); }

std::vector<fs::path> stale_state_temp_files(const fs::path& dir) {
  const std::string prefix = std::string(kStateFileName) + ".tmp-";
  return entries_named(dir, [&](std::string_view name) { return name.starts_with(prefix); });
}

void remove_stale_state_temp_files(const fs::path& dir) {
  for (const fs::path& stale : stale_state_temp_files(dir)) ::unlink(stale.c_str());
}

Status save_state_to(const AppState& state, const fs::path& dir) {
  const fs::path file = dir / kStateFileName;
  // Made first: a text the reader would refuse is never written, and nothing is touched for it.
  const std::string text = state_file_text(state);
  if (auto fits = refuse_when_too_large(text.size()); !fits) return fits;
  if (auto created = create_dir_all(dir); !created) return created;

  // Opening the present file for writing gives the same refusal a write in place would:
  // a folder named state.json, or a file the player made read-only, stays as it is. Only a
  // regular file is probed (without blocking); a pipe or a device in its place is unreadable
  // and is kept aside below.
  struct stat present {};
  if (::stat(file.c_str(), &present) == 0 && (S_ISREG(present.st_mode) || S_ISDIR(present.st_mode))) {
    int probe = ::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (probe < 0) return fail(last_os_error());
    ::close(probe);
  }

  remove_stale_state_temp_files(dir);
  auto temp = TempFile::create_beside(file);
  if (!temp) return fail(temp.error());
  if (auto written = temp->write(text); !written) return written;
  if (auto finished = temp->finish(); !finished) return finished;
  stop_here_if_asked("state-temp-written");

  if (read_state_file(file).condition == FileCondition::unreadable) {
    if (auto kept = keep_unreadable_aside(file); !kept) return kept;
  }
  if (auto committed = temp->commit(file); !committed) return committed;
  stop_here_if_asked("state-renamed");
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
