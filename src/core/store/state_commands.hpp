#pragma once
#include "base/result.hpp"
#include "core/model/records.hpp"

namespace wrenfold {

/** The stored state, or the default state; never fails and creates nothing. */
AppState load_profiles();
/** Replaces the stored state as a whole. */
Status save_state_cmd(const AppState& state);

}  // namespace wrenfold
