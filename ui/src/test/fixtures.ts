import type { AppState, ModRef, Profile } from "../state/types";
import { DEFAULT_BACKEND_URL } from "../state/defaults";

export function makeMod(name: string, overrides: Partial<ModRef> = {}): ModRef {
  const hash = overrides.hash ?? name.toLowerCase().replace(/[^a-z0-9]/g, "").padEnd(64, "0").slice(0, 64);
  return { name, version: "1.0.0", hash, file_name: `${name}.zip_extracted`, ...overrides };
}

export function makeProfile(id: string, name: string, mods: ModRef[] = []): Profile {
  return { id, name, mods };
}

export function makeState(profiles: Profile[], activeId: string | null = null, backendUrl = DEFAULT_BACKEND_URL): AppState {
  return { active_profile_id: activeId, profiles, backend_url: backendUrl };
}
