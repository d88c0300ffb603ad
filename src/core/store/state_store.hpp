#pragma once
// The state file "state.json" in the data folder, and the state lock that keeps every
// read-change-write of it apart, across threads and across processes.
#include <filesystem>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/result.hpp"
#include "core/model/records.hpp"

namespace wrenfold {

namespace fs = std::filesystem;

/**
 * State files larger than this are not read (they read as unreadable), and none is ever written:
 * save_state_to refuses a state whose text would be larger.
 */
inline constexpr std::uint64_t kStateFileMaxBytes = 64ull * 1024 * 1024;

/**
 * Reads <dir>/state.json. Never fails: anything missing or unreadable gives the default state, and so
 * does anything that is not a regular file or is larger than kStateFileMaxBytes.
 */
AppState load_state_from(const fs::path& dir);

/**
 * Writes <dir>/state.json in the pretty form, creating the folder and its parents. A state whose
 * text would be larger than kStateFileMaxBytes is refused before anything is touched, with
 * "The saved state would be larger than 64 MB; nothing was changed.", since the next read would
 * take the file for unreadable and every profile would be gone. The new text goes
 * to a temporary file that is flushed and renamed into place, so the file is never left half
 * written. Temporary files that earlier, interrupted saves left are removed first (call it under the
 * state lock). New files get 0666 less the umask. A state.json that could not be read is first kept aside as
 * "state.json.unreadable-<UTC time>", so nothing the player had is silently dropped.
 */
Status save_state_to(const AppState& state, const fs::path& dir);

/** "state.json.tmp-*" files in the folder: left by saves that were killed before their rename. */
std::vector<fs::path> stale_state_temp_files(const fs::path& dir);
/** Removes them. Only under the state lock, so none of them belongs to a save still running. */
void remove_stale_state_temp_files(const fs::path& dir);

/** The exact bytes save_state_to writes. */
std::string state_file_text(const AppState& state);

/**
 * Held from load to save by every command that changes the state: the process-wide mutex plus an
 * advisory lock on "<data>/.state.lock", so that wrenfoldctl and the app never lose each other's changes.
 */
class StateLock {
 public:
  StateLock(StateLock&&) noexcept;
  StateLock& operator=(StateLock&&) = delete;
  StateLock(const StateLock&) = delete;
  ~StateLock();

 private:
  friend Result<StateLock> lock_state(const fs::path& data_dir);
  explicit StateLock(int fd);
  int fd_;
  bool owns_mutex_;
};

/** Takes the state lock for the data folder, creating the folder and the lock file when missing. */
Result<StateLock> lock_state(const fs::path& data_dir);

}  // namespace wrenfold
