import type { Profile } from "../../state/types";

/**
 * The profile to install into: the chosen one while it exists, else the active one, else none
 * (the empty text). The choice outlives the view, so it may name a profile deleted meanwhile.
 */
export function targetProfileId(chosenId: string, profiles: readonly Profile[], activeProfile: Profile | null): string {
  if (chosenId !== "" && profiles.some((p) => p.id === chosenId)) return chosenId;
  return activeProfile?.id ?? "";
}
