import { describe, expect, it, vi } from "vitest";
import { makeEntry } from "../test/fakeCatalogue";
import { BATCH_STARTS_PER_FRAME, ModBrowserStore, PROGRESS_REDRAW_MS } from "./modBrowserStore";
import type { BridgeOperations } from "./operations";
import type { AppState } from "./types";

const CROPS = makeEntry("Better Crops");
const DOWNLOAD_URL = `http://127.0.0.1:5000/api/mods/${CROPS.hash}`;

/** A download that reports its percentages through the test and ends only when the test says so. */
function reportingDownloads() {
  const reporters: Array<(pct: number) => void> = [];
  const download = vi.fn<BridgeOperations["downloadAndInstallMod"]>((_profileId, _url, _fileName, _modRef, onProgress) => {
    reporters.push(onProgress ?? (() => {}));
    return new Promise<AppState>(() => {});
  });
  return { download, reporters };
}

/** A download that ends only when the test says so, one per call. */
function heldDownloads() {
  const endings: Array<{ profileId: string; succeed(): void; fail(text: string): void }> = [];
  const download = vi.fn<BridgeOperations["downloadAndInstallMod"]>(
    (profileId) =>
      new Promise<AppState>((resolve, reject) => {
        endings.push({ profileId, succeed: () => resolve({} as AppState), fail: reject });
      }),
  );
  return { download, endings };
}

describe("ModBrowserStore installations", () => {
  it("starts one mod into one profile only once at a time, but into another profile at once", async () => {
    const { download, endings } = heldDownloads();
    const store = new ModBrowserStore(download, () => {});

    const first = store.install("p1", CROPS, DOWNLOAD_URL);
    void store.install("p1", CROPS, DOWNLOAD_URL);
    void store.install("p2", CROPS, DOWNLOAD_URL);
    expect(download.mock.calls.map((call) => call[0])).toEqual(["p1", "p2"]);
    expect(store.isInstalling("p1", CROPS.hash)).toBe(true);

    endings[0]!.succeed();
    await first;
    expect(store.isInstalling("p1", CROPS.hash)).toBe(false);
    // Once the first has ended the mod may be installed there again.
    void store.install("p1", CROPS, DOWNLOAD_URL);
    expect(download.mock.calls.map((call) => call[0])).toEqual(["p1", "p2", "p1"]);
  });

  it("keeps each profile's record of the mod apart", async () => {
    const { download, endings } = heldDownloads();
    const store = new ModBrowserStore(download, () => {});
    const intoFarm = store.install("p1", CROPS, DOWNLOAD_URL);
    const intoOther = store.install("p2", CROPS, DOWNLOAD_URL);

    endings[1]!.fail("Profile 'p2' not found");
    await intoOther;
    const records = () => [1, 2].map((n) => store.getSnapshot().progress.get(`p${n}`)?.get(CROPS.hash)?.text);
    expect(records()).toEqual(["Downloading…", "❌ Profile 'p2' not found"]);
    expect(store.getSnapshot().running).toBe(1);

    endings[0]!.succeed();
    await intoFarm;
    expect(records()).toEqual(["✅ Installed", "❌ Profile 'p2' not found"]);
    expect(store.getSnapshot().running).toBe(0);
  });

  it("publishes a batch's percentages together, at most once per redraw interval, with the latest of each", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "requestAnimationFrame", "performance"] });
    try {
      const { download, reporters } = reportingDownloads();
      const store = new ModBrowserStore(download, () => {});
      const second = makeEntry("Fast Fences");
      void store.install("p1", CROPS, DOWNLOAD_URL);
      void store.install("p1", second, DOWNLOAD_URL);
      await vi.advanceTimersByTimeAsync(20); // the notice of the two starts, at the next frame
      let published = 0;
      store.subscribe(() => published++);
      const pct = (hash: string) => store.getSnapshot().progress.get("p1")?.get(hash)?.pct;

      for (const value of [5, 10, 15]) reporters[0]!(value);
      reporters[1]!(40);
      await vi.advanceTimersByTimeAsync(40);
      expect([published, pct(CROPS.hash), pct(second.hash)]).toEqual([1, 15, 40]);

      reporters[0]!(50);
      await vi.advanceTimersByTimeAsync(PROGRESS_REDRAW_MS / 2);
      expect([published, pct(CROPS.hash)]).toEqual([1, 15]);
      await vi.advanceTimersByTimeAsync(PROGRESS_REDRAW_MS);
      expect([published, pct(CROPS.hash)]).toEqual([2, 50]);
    } finally {
      vi.useRealTimers();
    }
  });

  it("tells its listeners of a run of changes once, after it: at the next frame while installations run, else at once", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "requestAnimationFrame", "performance"] });
    try {
      const { download } = heldDownloads();
      const store = new ModBrowserStore(download, () => {});
      const seen: Array<[number, number]> = [];
      store.subscribe(() => seen.push([store.getSnapshot().selected.size, store.getSnapshot().running]));
      const entries = ["A", "B", "C"].map((name) => makeEntry(`Mod ${name}`));

      // Nothing runs: a tick is heard after the code that made it.
      store.select(entries[0]!.hash, true);
      store.select(entries[1]!.hash, true);
      expect(seen).toEqual([]);
      await Promise.resolve();
      expect(seen).toEqual([[2, 0]]);

      // Installations run: their changes wait for the frame, together with a tick made meanwhile.
      for (const entry of entries) void store.install("p1", entry, DOWNLOAD_URL);
      store.select(entries[2]!.hash, true);
      await Promise.resolve();
      expect(seen).toEqual([[2, 0]]);
      await vi.advanceTimersByTimeAsync(20);
      expect(seen).toEqual([
        [2, 0],
        [3, 3],
      ]);
    } finally {
      vi.useRealTimers();
    }
  });

  it("starts a batch a frame's share at a time, keeping the rest from being started twice meanwhile", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "requestAnimationFrame", "performance"] });
    try {
      const { download, endings } = heldDownloads();
      const store = new ModBrowserStore(download, () => {});
      const entries = Array.from({ length: BATCH_STARTS_PER_FRAME + 2 }, (_, i) => makeEntry(`Batch Mod ${String.fromCharCode(65 + i)}`));
      const batch = store.installBatch(
        "p1",
        entries.map((entry) => ({ entry, url: DOWNLOAD_URL })),
      );
      const started = () => download.mock.calls.map((call) => call[3].name);
      expect(started()).toEqual(entries.slice(0, BATCH_STARTS_PER_FRAME).map((e) => e.name));
      // Waiting for its frame, the last one is taken: a single install of it now does nothing.
      const last = entries[entries.length - 1]!;
      expect(store.isInstalling("p1", last.hash)).toBe(true);
      await store.install("p1", last, DOWNLOAD_URL);
      expect(started()).toHaveLength(BATCH_STARTS_PER_FRAME);

      await vi.advanceTimersByTimeAsync(20);
      expect(started()).toEqual(entries.map((e) => e.name));
      for (const ending of endings) ending.succeed();
      await batch;
      expect(store.getSnapshot().batch).toEqual({ total: entries.length, done: entries.length, failed: 0, cancelled: 0 });
    } finally {
      vi.useRealTimers();
    }
  });
});
