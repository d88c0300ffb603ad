import type { CatalogueEntry } from "../catalogue";
import type { ModBrowserStore } from "./modBrowserStore";
import { failureMessage, type BridgeOperations, type LogFn } from "./operations";
import { installFileName, type ModUpdate } from "./updates";
import type { ModRef } from "./types";

/** Where an "Update all" of a profile stands, or how the last one ended. */
export interface UpdateAllStatus {
  readonly running: boolean;
  /** "Updating 2 of 5: Better Crops…" while running; the outcome after. */
  readonly line: string;
}

export interface UpdaterSnapshot {
  /** Per profile id. */
  readonly updateAll: ReadonlyMap<string, UpdateAllStatus>;
}

/** "✅ 3 mods updated." or "⚠️ 1 of 3 updates failed; the older versions stay." */
export function updateAllOutcome(total: number, failed: number): string {
  if (failed === 0) return `✅ ${total} mod${total === 1 ? "" : "s"} updated.`;
  return `⚠️ ${failed} of ${total} update${total === 1 ? "" : "s"} failed; the older versions stay.`;
}

/**
 * Installs a mod from the catalogue in place of older copies of it, and mods together with what
 * they need. The new version is downloaded into the profile first, through the Mod Browser's
 * installations (so its card shows the progress); the older copies are removed only once that has
 * succeeded, so a failed update leaves the profile working as it was.
 */
export class ModUpdater {
  private snapshot: UpdaterSnapshot = { updateAll: new Map() };
  private readonly listeners = new Set<() => void>();

  constructor(
    private readonly installs: ModBrowserStore,
    private readonly remove: BridgeOperations["removeModQuietly"],
    private readonly profileMods: (profileId: string) => ModRef[],
    private readonly log: LogFn,
  ) {}

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  readonly getSnapshot = (): UpdaterSnapshot => this.snapshot;

  /**
   * Installs `entry` into the profile, then removes `replaces`. Resolves with whether the new
   * version is in; never rejects.
   */
  async install(profileId: string, entry: CatalogueEntry, url: string, replaces: readonly ModRef[] = []): Promise<boolean> {
    const old = replaces.filter((m) => m.hash !== entry.hash);
    const fileName = old.length === 0 ? entry.fileName : installFileName(entry, this.profileMods(profileId));
    const installed = await this.installs.install(profileId, { ...entry, fileName }, url);
    if (!installed) return false;
    for (const mod of old) {
      try {
        await this.remove(profileId, mod.hash);
      } catch (failure) {
        this.log(`⚠️ ${entry.name} v${entry.version} is installed, but v${mod.version} could not be removed: ${failureMessage(failure)}`);
        return true;
      }
    }
    if (old.length > 0) this.log(`⬆ ${entry.name} updated from v${old.map((m) => m.version).join(", v")} to v${entry.version}.`);
    return true;
  }

  /** Installs each of `items`, one after another, in order; resolves with how many failed. */
  async installInTurn(profileId: string, items: readonly ModUpdate[], urlFor: (hash: string) => string): Promise<number> {
    let failed = 0;
    for (const { entry, replaces } of items) if (!(await this.install(profileId, entry, urlFor(entry.hash), replaces))) failed += 1;
    return failed;
  }

  /** Every update of a profile, one after another; does nothing while one runs for that profile. */
  async updateAll(profileId: string, updates: readonly ModUpdate[], urlFor: (hash: string) => string): Promise<void> {
    if (this.snapshot.updateAll.get(profileId)?.running || updates.length === 0) return;
    let failed = 0;
    for (const [index, { entry, replaces }] of updates.entries()) {
      this.setStatus(profileId, { running: true, line: `Updating ${index + 1} of ${updates.length}: ${entry.name}…` });
      if (!(await this.install(profileId, entry, urlFor(entry.hash), replaces))) failed += 1;
    }
    const line = updateAllOutcome(updates.length, failed);
    this.setStatus(profileId, { running: false, line });
    this.log(line);
  }

  private setStatus(profileId: string, status: UpdateAllStatus): void {
    const updateAll = new Map(this.snapshot.updateAll);
    updateAll.set(profileId, status);
    this.snapshot = { updateAll };
    for (const listener of [...this.listeners]) listener();
  }
}
