#include "core/store/state_update.hpp"

#include "core/store/change_record.hpp"
#include "core/store/state_store.hpp"
#include "core/store/state_transaction.hpp"

namespace wrenfold {

Result<AppState> update_state(const std::filesystem::path& data_dir, const std::function<Status(AppState&)>& change,
                              const std::function<void()>& after_save) {
  auto locked = lock_settled_state(data_dir);
  if (!locked) return fail(locked.error());
  AppState& state = locked->state;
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
