/*
 * Reads the state through load_settled_state and saves it whole, with the lock from lock_settled
 * held until save_state_to has returned.
 */
#include "core/store/state_commands.hpp"

#include "core/store/state_store.hpp"
#include "core/store/state_transaction.hpp"

namespace wrenfold {

AppState load_profiles(const Places& places) { return load_settled_state(places.data_dir); }

Status save_state_cmd(const Places& places, const AppState& state) {
  auto lock = lock_settled(places.data_dir);
  if (!lock) return fail(lock.error());
  return save_state_to(state, places.data_dir);
}

}  // namespace wrenfold
