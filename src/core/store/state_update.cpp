#include "core/store/state_update.hpp"

#include "core/store/change_record.hpp"
#include "core/store/recovery.hpp"
#include "core/store/state_store.hpp"

namespace wrenfold {

Result<AppState> update_state(const std::filesystem::path& data_dir, const std::function<Status(AppState&)>& change,
                              const std::function<void()>& after_save) {
  auto lock = lock_state(data_dir);
  if (!lock) return fail(lock.error());
  if (auto settled = settle_interrupted_changes(data_dir); !settled) return fail(settled.error());
  AppState state = load_state_from(data_dir);
  // A change that mirrors a mod into the game records that first (change_record.hpp). The record
  // matters only if this process dies; once the command has failed or saved, it goes.
  if (auto changed = change(state); !changed) {
    (void)remove_change_record(data_dir);
    return fail(changed.error());
  }
  if (auto saved = save_state_to(state, data_dir); !saved) {
    (void)remove_change_record(data_dir);
    return fail(saved.error());
  }
  if (after_save) after_save();
  if (auto removed = remove_change_record(data_dir); !removed) return fail(removed.error());
  return state;
}

}  // namespace wrenfold
