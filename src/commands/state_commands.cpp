/*
 * Loads and saves the state in the app's data folder. Loading takes no lock; saving holds it
 * throughout the write.
 */
#include "state_commands.hpp"

#include "paths.hpp"
#include "state_store.hpp"

namespace wrenfold {

AppState load_profiles() { return load_state_from(app_data_dir()); }

Status save_state_cmd(const AppState& state) {
  const fs::path dir = app_data_dir();
  auto lock = lock_state(dir);
  if (!lock) return fail(lock.error());
  return save_state_to(state, dir);
}

}  // namespace wrenfold
