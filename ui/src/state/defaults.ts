import type { AppState, Profile } from "./types";

/** Same text as the backend's default catalogue address; the two must stay identical. */
export const DEFAULT_BACKEND_URL = "http://localhost:5000";

export const DEFAULT_STATE: AppState = {
  active_profile_id: null,
  profiles: [],
  backend_url: DEFAULT_BACKEND_URL,
};

/** The first profile whose id equals the state's active id; null when none matches. */
export function findActiveProfile(state: AppState): Profile | null {
  if (state.active_profile_id === null) return null;
  return state.profiles.find((p) => p.id === state.active_profile_id) ?? null;
}
