#pragma once
#include "base/result.hpp"
#include "core/model/records.hpp"
#include "core/store/places.hpp"

namespace wrenfold {

/** The stored state, or the default state; never fails and creates nothing. */
AppState load_profiles(const Places& places);
/** Replaces the stored state as a whole. */
Status save_state_cmd(const Places& places, const AppState& state);

}  // namespace wrenfold
