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

}  // namespace wrenfold
