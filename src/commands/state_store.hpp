#pragma once
// The state file "state.json" in the data folder, and the state lock that keeps every
// read-change-write of it apart, across threads and across processes.
#include <filesystem>
#include <memory>

#include "records.hpp"
#include "result.hpp"

namespace wrenfold {

namespace fs = std::filesystem;

/** Reads <dir>/state.json. Never fails: anything missing or unreadable gives the default state. */
AppState load_state_from(const fs::path& dir);

/**
 * Writes <dir>/state.json in the pretty form, creating the folder and its parents. The new text goes
 * to a temporary file that is flushed and renamed into place, so the file is never left half
 * written. A state.json that could not be read is first kept aside as
 * "state.json.unreadable-<UTC time>", so nothing the player had is silently dropped.
 */
Status save_state_to(const AppState& state, const fs::path& dir);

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
