import type { ImportItemResult, ImportOutcome } from "../views/config/importConfig";
import { isPlan, type ImportPlan } from "../views/config/importPlan";

/** What the import card shows; it outlives the card, which goes whenever another tab is shown. */
export interface ImportSnapshot {
  readonly importing: boolean;
  /** The line under way ("Processing mod 2 of 5: …"); null between steps and when idle. */
  readonly progress: string | null;
  /** The summary of the last import or retry; null while one runs. */
  readonly result: string | null;
  /** The mods of the last import; kept while a retry of it runs. */
  readonly items: readonly ImportItemResult[];
  /** The outcome a retry starts from. */
  readonly outcome: ImportOutcome | null;
  /** What the file read will do, waiting for "Import" or "Cancel"; nothing is created yet. */
  readonly plan: ImportPlan | null;
}

const IDLE: ImportSnapshot = { importing: false, progress: null, result: null, items: [], outcome: null, plan: null };

/**
 * The running import and the last one's outcome, kept by the state bridge: a player who looks at
 * the Profiles tab while mods download comes back to the same progress, and to "Retry failed".
 */
export class ImportSession {
  private snapshot = IDLE;
  private readonly listeners = new Set<() => void>();

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  readonly getSnapshot = (): ImportSnapshot => this.snapshot;

  readonly showProgress = (progress: string): void => this.update({ progress });

  /**
   * Runs an import (`retry` false: the last list goes) or a retry of the last one (its list stays
   * while it runs); does nothing while one is under way.
   */
  async run(work: () => Promise<ImportOutcome>, { retry }: { retry: boolean }): Promise<void> {
    if (this.snapshot.importing) return;
    this.update(retry ? { importing: true, progress: null, result: null } : { ...IDLE, importing: true });
    const outcome = await work();
    this.update({ importing: false, progress: null, result: outcome.result, items: outcome.items, outcome });
  }

  /**
   * Reads a file and works out its plan (`work`), which then waits for carryOut or cancelPlan; a
   * file that gives no plan ends as an outcome. Does nothing while an import is under way.
   */
  async prepare(work: () => Promise<ImportPlan | ImportOutcome>): Promise<void> {
    if (this.snapshot.importing) return;
    this.update({ ...IDLE, importing: true });
    const prepared = await work();
    if (isPlan(prepared)) this.update({ importing: false, progress: null, plan: prepared });
    else this.update({ importing: false, progress: null, result: prepared.result, items: prepared.items, outcome: prepared });
  }

  /** Imports as the waiting plan says. */
  async carryOut(work: (plan: ImportPlan) => Promise<ImportOutcome>): Promise<void> {
    const plan = this.snapshot.plan;
    if (!plan || this.snapshot.importing) return;
    this.update({ plan: null });
    await this.run(() => work(plan), { retry: false });
  }

  /** Drops the waiting plan; nothing was created. */
  cancelPlan(): void {
    if (this.snapshot.plan) this.update({ plan: null, result: "Import cancelled." });
  }

  private update(change: Partial<ImportSnapshot>): void {
    this.snapshot = { ...this.snapshot, ...change };
    for (const listener of [...this.listeners]) listener();
  }
}
