import { DOWNLOAD_CANCELLED } from "../bridge";
import type { CatalogueEntry } from "../catalogue";
import { withExplanation } from "../errors/explainFailure";
import { DOWNLOADING, INSTALLED, type InstallProgress } from "./installProgress";
import { failureMessage, type BridgeOperations, type LogFn } from "./operations";

/** What the Mod Browser keeps while the window lives, whichever tab is shown. */
export interface ModBrowserSnapshot {
  /** The profile the player chose to install into; the empty text when none was chosen. */
  readonly chosenTargetId: string;
  /** Hashes ticked for a batch installation. */
  readonly selected: ReadonlySet<string>;
  /** Per profile id, per hash: the latest installation's progress record. */
  readonly progress: ReadonlyMap<string, ReadonlyMap<string, InstallProgress>>;
  /** Per profile id: the hashes whose installation into that profile is under way. */
  readonly installing: ReadonlyMap<string, ReadonlySet<string>>;
  /** How many installations are under way, into any profile. */
  readonly running: number;
  /** The latest batch started by "Install Selected": running or ended; null before the first. */
  readonly batch: BatchProgress | null;
}

/** How far a batch has come: every installation it started ends as done, failed or cancelled. */
export interface BatchProgress {
  readonly total: number;
  readonly done: number;
  readonly failed: number;
  readonly cancelled: number;
}

export type InstallOutcome = "done" | "failed" | "cancelled";

export function batchEnded(batch: BatchProgress): boolean {
  return batch.done + batch.failed + batch.cancelled >= batch.total;
}

/** The batch's line: its position while it runs, then what came of it. */
export function batchLine(batch: BatchProgress): string {
  const ended = batch.done + batch.failed + batch.cancelled;
  if (ended < batch.total) return `Installing ${ended + 1} of ${batch.total}…`;
  let line = `✅ ${batch.done} of ${batch.total} installed`;
  if (batch.failed > 0) line += ` · ❌ ${batch.failed} failed`;
  if (batch.cancelled > 0) line += ` · ⏹ ${batch.cancelled} cancelled`;
  return `${line}.`;
}

/** The shortest time between two redraws of the running installations' progress. */
export const PROGRESS_REDRAW_MS = 100;

/**
 * How many installations of a batch start in one frame. Each start redraws its card (a progress bar
 * and a line appear in it) and sends a call to the native side; fifty of them in one frame would
 * hold the page for a tenth of a second. The rest follow in the next frames, in list order.
 */
export const BATCH_STARTS_PER_FRAME = 5;

/** Resolves at the next frame, or after a moment when the page draws no frames (a hidden window). */
function nextFrame(): Promise<void> {
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, PROGRESS_REDRAW_MS);
    requestAnimationFrame(() => {
      clearTimeout(timer);
      resolve();
    });
  });
}

const INITIAL: ModBrowserSnapshot = {
  chosenTargetId: "",
  selected: new Set(),
  progress: new Map(),
  installing: new Map(),
  running: 0,
  batch: null,
};

function withEntry<K, V>(map: ReadonlyMap<K, V>, key: K, value: V): Map<K, V> {
  const next = new Map(map);
  next.set(key, value);
  return next;
}

/**
 * The Mod Browser's installations, their progress and outcomes, the target choice and the
 * selection. It belongs to the state bridge, not to the view: the view is discarded whenever
 * another tab is shown, while installations go on and must still be seen, and never started a
 * second time, when the player comes back.
 *
 * Installations are told apart by profile and hash, so every mark a card shows belongs to the
 * profile it is shown for. The download's own progress events carry only the hash, so two
 * downloads of one mod into two profiles at once still see each other's percentages.
 */
export class ModBrowserStore {
  private snapshot = INITIAL;
  private readonly listeners = new Set<() => void>();
  // Progress arrives once per received chunk from every download of a batch: the latest
  // percentage of each installation is published together, in a frame at most every
  // PROGRESS_REDRAW_MS, rather than event by event. Every frame that moves a bar costs the whole
  // window's drawing, which the running downloads compete with.
  private pendingPct = new Map<string, Map<string, number>>();
  private flushScheduled = false;
  private notifying = false;
  private lastFlush = -Infinity;
  // Per "profile id/hash": how to stop the installation that is under way.
  private readonly stoppers = new Map<string, AbortController>();
  // Per "profile id/hash": how its latest installation ended, for a batch to count.
  private readonly outcomes = new Map<string, InstallOutcome>();
  // "profile id/hash" of a batch's entries that wait for their frame to start: counted as installing,
  // so that nothing else starts them meanwhile.
  private readonly queued = new Set<string>();

  constructor(
    private readonly downloadAndInstall: BridgeOperations["downloadAndInstallMod"],
    private readonly log: LogFn,
  ) {}

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  readonly getSnapshot = (): ModBrowserSnapshot => this.snapshot;

  chooseTarget(profileId: string): void {
    this.update({ chosenTargetId: profileId });
  }

  select(hash: string, ticked: boolean): void {
    const selected = new Set(this.snapshot.selected);
    if (ticked) selected.add(hash);
    else selected.delete(hash);
    this.update({ selected });
  }

  clearSelection(): void {
    if (this.snapshot.selected.size > 0) this.update({ selected: new Set() });
  }

  isInstalling(profileId: string, hash: string): boolean {
    return (this.snapshot.installing.get(profileId)?.has(hash) ?? false) || this.queued.has(`${profileId}/${hash}`);
  }

  /**
   * Stops the installation of `hash` into the profile while it downloads. The card goes back to
   * how it was before the installation and the console says so in one line; nothing was kept.
   */
  cancel(profileId: string, hash: string): void {
    this.stoppers.get(`${profileId}/${hash}`)?.abort();
  }

  /**
   * Downloads `entry` from `url` into the profile and records its progress and outcome. Does
   * nothing while the same mod is already being installed into the same profile. Never rejects:
   * a failure becomes the record's text and a console line. Resolves with whether it installed.
   */
  async install(profileId: string, entry: CatalogueEntry, url: string): Promise<boolean> {
    return (await this.run(profileId, entry, url)) === "done";
  }

  /**
   * Installs the entries into the profile all at once, as one batch whose progress the snapshot
   * keeps; one failure neither stops nor undoes the others. Entries already being installed into
   * the profile are left to the installation under way and are not counted. Never rejects.
   * `installOne` installs one entry through this store (an update or a mod with what it needs
   * goes through more steps than a plain install); the outcome counted is its installation's.
   */
  async installBatch(
    profileId: string,
    batch: ReadonlyArray<{ entry: CatalogueEntry; url: string }>,
    installOne: (entry: CatalogueEntry, url: string) => Promise<unknown> = (entry, url) => this.install(profileId, entry, url),
  ): Promise<void> {
    // The server may list one hash twice; it is installed once.
    const hashes = new Set<string>();
    const starting = batch.filter(({ entry }) => {
      if (hashes.has(entry.hash) || this.isInstalling(profileId, entry.hash)) return false;
      hashes.add(entry.hash);
      return true;
    });
    if (starting.length === 0) return;
    let progress: BatchProgress = { total: starting.length, done: 0, failed: 0, cancelled: 0 };
    this.update({ batch: progress });
    const keyOf = (entry: CatalogueEntry) => `${profileId}/${entry.hash}`;
    for (const { entry } of starting) this.queued.add(keyOf(entry));
    const runOne = async ({ entry, url }: { entry: CatalogueEntry; url: string }) => {
      const key = keyOf(entry);
      this.queued.delete(key);
      this.outcomes.delete(key);
      await installOne(entry, url);
      const outcome = this.outcomes.get(key);
      if (outcome === undefined) return;
      progress = { ...progress, [outcome]: progress[outcome] + 1 };
      this.update({ batch: progress });
    };
    // All of them run at the same time; they only start a frame's share at a time.
    const running: Array<Promise<void>> = [];
    for (let first = 0; first < starting.length; first += BATCH_STARTS_PER_FRAME) {
      if (first > 0) await nextFrame();
      for (const item of starting.slice(first, first + BATCH_STARTS_PER_FRAME)) running.push(runOne(item));
    }
    await Promise.all(running);
    this.log(batchLine(progress));
  }

  private async run(profileId: string, entry: CatalogueEntry, url: string): Promise<InstallOutcome | null> {
    if (this.isInstalling(profileId, entry.hash)) return null;
    const outcome = await this.runOnce(profileId, entry, url);
    this.outcomes.set(`${profileId}/${entry.hash}`, outcome);
    return outcome;
  }

  private async runOnce(profileId: string, entry: CatalogueEntry, url: string): Promise<InstallOutcome> {
    const { name, version, hash, fileName } = entry;
    this.setInstalling(profileId, hash, true);
    const stopper = new AbortController();
    this.stoppers.set(`${profileId}/${hash}`, stopper);
    this.record(profileId, hash, { text: DOWNLOADING, pct: 0 });
    this.log(`Downloading ${name} v${version}…`);
    try {
      const modRef = { name, version, hash, file_name: fileName };
      const onPct = (pct: number) => this.reportPct(profileId, hash, pct);
      await this.downloadAndInstall(profileId, url, fileName, modRef, onPct, stopper.signal);
      this.pendingPct.get(profileId)?.delete(hash);
      this.record(profileId, hash, { text: INSTALLED, pct: 100 });
      this.log(`✅ ${name} v${version} installed.`);
      return "done";
    } catch (failure) {
      // Backend failures are plain texts: shown as they are.
      const message = failureMessage(failure);
      this.pendingPct.get(profileId)?.delete(hash);
      if (stopper.signal.aborted && message === DOWNLOAD_CANCELLED) {
        this.forget(profileId, hash);
        this.log(`⏹ Download of ${name} cancelled.`);
        return "cancelled";
      }
      this.record(profileId, hash, { text: `❌ ${message}`, pct: 0 });
      this.log(`❌ Failed to install ${name}: ${withExplanation(message, "mod")}`);
      return "failed";
    } finally {
      this.stoppers.delete(`${profileId}/${hash}`);
      this.setInstalling(profileId, hash, false);
    }
  }

  /** Replaces the text an ended installation left on its card (a note on what it still lacks). */
  setOutcome(profileId: string, hash: string, text: string): void {
    if (!this.isInstalling(profileId, hash)) this.record(profileId, hash, { text, pct: 100 });
  }

  private update(change: Partial<ModBrowserSnapshot>): void {
    this.snapshot = { ...this.snapshot, ...change };
    if (this.notifying) return;
    // The listeners hear of a run of changes once, after it. Each installation that starts changes
    // the snapshot twice, and React checks every subscribed card at each notice: a card whose new
    // value it has not drawn yet would have one render queued per later change, thousands for a
    // batch.
    this.notifying = true;
    const notify = () => {
      this.notifying = false;
      for (const listener of [...this.listeners]) listener();
    };
    // While installations run, their starts, ends and progress reach the page every few
    // milliseconds: the view hears of them once a frame, just before the frame is drawn, so a
    // frame renders the list once however many of them ended in it.
    if (this.snapshot.running > 0 || this.queued.size > 0) void nextFrame().then(notify);
    else queueMicrotask(notify);
  }

  private setInstalling(profileId: string, hash: string, on: boolean): void {
    const hashes = new Set(this.snapshot.installing.get(profileId));
    if (on) hashes.add(hash);
    else hashes.delete(hash);
    this.update({
      installing: withEntry(this.snapshot.installing, profileId, hashes),
      running: this.snapshot.running + (on ? 1 : -1),
    });
  }

  private record(profileId: string, hash: string, progress: InstallProgress): void {
    const records = this.snapshot.progress.get(profileId) ?? new Map<string, InstallProgress>();
    const old = records.get(hash);
    if (old && old.text === progress.text && old.pct === progress.pct) return;
    this.update({ progress: withEntry(this.snapshot.progress, profileId, withEntry(records, hash, progress)) });
  }

  private forget(profileId: string, hash: string): void {
    const records = this.snapshot.progress.get(profileId);
    if (!records?.has(hash)) return;
    const rest = new Map(records);
    rest.delete(hash);
    this.update({ progress: withEntry(this.snapshot.progress, profileId, rest) });
  }

  private reportPct(profileId: string, hash: string, pct: number): void {
    let pending = this.pendingPct.get(profileId);
    if (!pending) this.pendingPct.set(profileId, (pending = new Map()));
    pending.set(hash, pct);
    if (this.flushScheduled) return;
    this.flushScheduled = true;
    const wait = Math.max(0, this.lastFlush + PROGRESS_REDRAW_MS - performance.now());
    // Progress comes only while installations run, when the listeners hear of the flush at the
    // next frame anyway.
    setTimeout(() => this.flushProgress(), wait);
  }

  private flushProgress(): void {
    this.flushScheduled = false;
    this.lastFlush = performance.now();
    const pending = this.pendingPct;
    this.pendingPct = new Map();
    let progress = this.snapshot.progress;
    for (const [profileId, percentages] of pending) {
      let records = progress.get(profileId);
      for (const [hash, pct] of percentages) {
        const old = records?.get(hash);
        // A record that has moved on (installed or failed) keeps its final text.
        if (!records || !old || old.text !== DOWNLOADING || old.pct === pct) continue;
        records = withEntry(records, hash, { text: DOWNLOADING, pct });
      }
      if (records && records !== progress.get(profileId)) progress = withEntry(progress, profileId, records);
    }
    // One change for the whole frame, so each card renders once however many events came in.
    if (progress !== this.snapshot.progress) this.update({ progress });
  }
}
