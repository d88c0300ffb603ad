/*
 * Runs a load, change and save under one state lock; a failed change saves nothing. The change
 * must not lock again, since the mutex is not recursive.
 */
#include "state_update.hpp"

#include "state_store.hpp"

namespace wrenfold {

Result<AppState> update_state(const std::filesystem::path& data_dir, const std::function<Status(AppState&)>& change) {
  auto lock = lock_state(data_dir);
  if (!lock) return fail(lock.error());
  AppState state = load_state_from(data_dir);
  if (auto changed = change(state); !changed) return fail(changed.error());
  if (auto saved = save_state_to(state, data_dir); !saved) return fail(saved.error());
  return state;
}

}  // namespace wrenfold
