#include "core/store/state_transaction.hpp"

#include "core/store/recovery.hpp"

namespace wrenfold {

Result<StateLock> lock_settled(const std::filesystem::path& data_dir) {
  auto lock = lock_state(data_dir);
  if (!lock) return fail(lock.error());
  if (auto settled = settle_interrupted_changes(data_dir); !settled) return fail(settled.error());
  return lock;
}

Result<LockedState> lock_settled_state(const std::filesystem::path& data_dir) {
  auto lock = lock_settled(data_dir);
  if (!lock) return fail(lock.error());
  return LockedState{std::move(*lock), load_state_from(data_dir)};
}

AppState load_settled_state(const std::filesystem::path& data_dir) {
  if (has_interrupted_changes(data_dir)) {
    // A change that cannot be settled now is left for the next state change, which reports it.
    if (auto lock = lock_state(data_dir)) {
      (void)settle_interrupted_changes(data_dir);
      return load_state_from(data_dir);
    }
  }
  return load_state_from(data_dir);
}

}  // namespace wrenfold
