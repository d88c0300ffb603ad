import { useMemo, useState, type ReactNode } from "react";
import type { CatalogueClient, CatalogueEntry } from "../../catalogue";
import { indexCatalogue, type CatalogueIndex } from "../../state/catalogueIndex";
import { dependencyPlan, needsText, type DependencyPlan } from "../../state/dependencies";
import type { ModBrowserStore } from "../../state/modBrowserStore";
import type { ModUpdater } from "../../state/modUpdater";
import type { LogFn } from "../../state/operations";
import type { Profile } from "../../state/types";
import { offeredUpdates, type ModUpdate } from "../../state/updates";
import { DependencyPrompt } from "./DependencyPrompt";

interface InstallFlowInputs {
  session: ModBrowserStore;
  /** Without it, cards offer no updates and mods install without what they need. */
  updater: ModUpdater | undefined;
  client: CatalogueClient;
  /** The catalogue's entries the page knows: the whole listing, or the pages loaded so far. */
  mods: readonly CatalogueEntry[];
  /**
   * When `mods` is only part of the catalogue: the whole listing, fetched when a mod needs
   * something the part does not hold.
   */
  wholeListing?: () => Promise<readonly CatalogueEntry[]>;
  target: Profile | undefined;
  onLog: LogFn;
}

export interface InstallFlow {
  /** Per hash of an entry that updates a mod of the target profile: the version it updates to. */
  updates: ReadonlyMap<string, string>;
  /** Installs one entry (or updates to it), first offering what it needs. */
  install(entry: CatalogueEntry): void;
  /** Installs entries all at once, as a batch does, first offering what they need. */
  installAll(entries: readonly CatalogueEntry[]): void;
  /** The confirmation of what comes along, while one is asked. */
  prompt: ReactNode;
}

interface Asked {
  profileId: string;
  profileName: string;
  chosen: readonly CatalogueEntry[];
  plan: DependencyPlan;
  /** Started by "Install Selected": shown as one batch. */
  batch: boolean;
  /** The catalogue the plan was made from. */
  index: CatalogueIndex;
}

const NO_UPDATES: ReadonlyMap<string, ModUpdate> = new Map();

/**
 * The Mod Browser's installations beyond a plain download: an entry that is a newer version of a
 * mod in the target profile replaces it, and a mod whose required dependencies the profile lacks
 * brings them along, once the player has seen them listed and agreed. A dependency the catalogue
 * does not have is named on the mod's card once it is installed.
 */
export function useInstallFlow({ session, updater, client, mods, wholeListing, target, onLog }: InstallFlowInputs): InstallFlow {
  const index = useMemo(() => indexCatalogue(mods), [mods]);
  const targetMods = target?.mods;
  const offered = useMemo(
    () => (updater && targetMods ? offeredUpdates(targetMods, index) : NO_UPDATES),
    [updater, targetMods, index],
  );
  const updates = useMemo(() => new Map([...offered].map(([hash, u]) => [hash, u.entry.version])), [offered]);
  const [asked, setAsked] = useState<Asked | null>(null);

  const url = (hash: string) => client.getDownloadUrl(hash);

  async function installOne(profileId: string, entry: CatalogueEntry, index: CatalogueIndex): Promise<void> {
    if (!updater) {
      await session.install(profileId, entry, url(entry.hash));
      return;
    }
    // What it lacks is worked out before the installation changes the profile.
    const lacking = dependencyPlan([entry], target?.mods ?? [], index).lacking;
    const installed = await updater.install(profileId, entry, url(entry.hash), offered.get(entry.hash)?.replaces);
    if (!installed || lacking.length === 0) return;
    const note = lacking.map(needsText).join("; ");
    session.setOutcome(profileId, entry.hash, `⚠️ ${note}`);
    onLog(`⚠️ ${entry.name}: ${note}`);
  }

  async function carryOut(
    profileId: string,
    chosen: readonly CatalogueEntry[],
    dependencies: readonly ModUpdate[],
    batch: boolean,
    known: CatalogueIndex,
  ) {
    if (updater && dependencies.length > 0) await updater.installInTurn(profileId, dependencies, url);
    if (!batch) {
      await Promise.all(chosen.map((entry) => installOne(profileId, entry, known)));
      return;
    }
    // A batch shows one line for all of them.
    await session.installBatch(
      profileId,
      chosen.map((entry) => ({ entry, url: url(entry.hash) })),
      (entry) => installOne(profileId, entry, known),
    );
  }

  function decide(profile: Profile, chosen: readonly CatalogueEntry[], batch: boolean, known: CatalogueIndex) {
    const plan = updater ? dependencyPlan(chosen, profile.mods, known) : { install: [], lacking: [] };
    if (plan.install.length > 0) setAsked({ profileId: profile.id, profileName: profile.name, chosen, plan, batch, index: known });
    else void carryOut(profile.id, chosen, [], batch, known);
  }

  function start(chosen: readonly CatalogueEntry[], batch: boolean) {
    if (!target || chosen.length === 0) return;
    const plan = updater ? dependencyPlan(chosen, target.mods, index) : { install: [], lacking: [] };
    // What the loaded pages lack may be elsewhere in the catalogue: the whole listing tells.
    if (plan.lacking.length > 0 && wholeListing) {
      const profile = target;
      void wholeListing().then(
        (listing) => decide(profile, chosen, batch, indexCatalogue([...listing, ...chosen])),
        () => decide(profile, chosen, batch, index),
      );
      return;
    }
    decide(target, chosen, batch, index);
  }

  const prompt = asked && (
    <DependencyPrompt
      chosen={asked.chosen}
      profileName={asked.profileName}
      plan={asked.plan}
      onAll={() => {
        setAsked(null);
        void carryOut(asked.profileId, asked.chosen, asked.plan.install, asked.batch, asked.index);
      }}
      onOnly={() => {
        setAsked(null);
        void carryOut(asked.profileId, asked.chosen, [], asked.batch, asked.index);
      }}
      onCancel={() => setAsked(null)}
    />
  );

  return { updates, install: (entry) => start([entry], false), installAll: (entries) => start(entries, true), prompt };
}
