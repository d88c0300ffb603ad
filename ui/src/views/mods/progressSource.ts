import type { InstallProgress } from "../../state/installProgress";
import type { ModBrowserStore } from "../../state/modBrowserStore";

/**
 * The installation records of one profile, read per card: a card subscribes to the records and
 * renders again only when its own changes, so a frame's progress does not render the whole list.
 */
export interface ProgressSource {
  subscribe(listener: () => void): () => void;
  get(hash: string): InstallProgress | undefined;
}

export function progressSource(session: ModBrowserStore, profileId: string): ProgressSource {
  return {
    subscribe: session.subscribe,
    get: (hash) => session.getSnapshot().progress.get(profileId)?.get(hash),
  };
}
