/*
 * Finds a profile by scanning for its id, giving null when none matches. The pointer refers into
 * the given state.
 */
#include "records.hpp"

namespace wrenfold {

Profile* find_profile(AppState& state, std::string_view id) {
  for (Profile& profile : state.profiles)
    if (profile.id == id) return &profile;
  return nullptr;
}

const Profile* find_profile(const AppState& state, std::string_view id) {
  for (const Profile& profile : state.profiles)
    if (profile.id == id) return &profile;
  return nullptr;
}

}  // namespace wrenfold
