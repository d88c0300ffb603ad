/*
 * Looks up profiles by scanning them in order, and words the message for a failed lookup.
 */
#include "core/model/records.hpp"

namespace wrenfold {

// The pointer leads into state.profiles, so adding or removing profiles can invalidate it.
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

std::string profile_not_found_text(std::string_view profile_id) { return "Profile '" + std::string(profile_id) + "' not found"; }

}  // namespace wrenfold
