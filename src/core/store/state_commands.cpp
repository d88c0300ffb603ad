#include "core/store/state_commands.hpp"

#include "core/store/paths.hpp"
#include "core/store/recovery.hpp"
#include "core/store/state_store.hpp"

namespace wrenfold {

AppState load_profiles() { return load_settled_state(app_data_dir()); }

Status save_state_cmd(const AppState& state) {
  const fs::path dir = app_data_dir();
  auto lock = lock_state(dir);
  if (!lock) return fail(lock.error());
  if (auto settled = settle_interrupted_changes(dir); !settled) return settled;
  return save_state_to(state, dir);
}

}  // namespace wrenfold
