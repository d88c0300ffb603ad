#pragma once
// The start of every read-change-write of the state: take the state lock, finish or undo what an
// interrupted command left (recovery.hpp), then read the state. Written once, here.
#include <filesystem>

#include "base/result.hpp"
#include "core/model/records.hpp"
#include "core/store/state_store.hpp"

namespace wrenfold {

/** The state lock, taken, with every interrupted change settled. */
Result<StateLock> lock_settled(const std::filesystem::path& data_dir);

struct LockedState {
  StateLock lock;
  AppState state;
};

/** lock_settled, then the state as saved: held until the LockedState goes. */
Result<LockedState> lock_settled_state(const std::filesystem::path& data_dir);

/**
 * The saved state, for commands that only read it. When there is something to settle, takes the
 * state lock and settles it first; otherwise reads without the lock and writes nothing.
 */
AppState load_settled_state(const std::filesystem::path& data_dir);

}  // namespace wrenfold
