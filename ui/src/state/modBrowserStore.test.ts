import { describe, expect, it, vi } from "vitest";
import { makeEntry } from "../test/fakeCatalogue";
import { ModBrowserStore } from "./modBrowserStore";
import type { BridgeOperations } from "./operations";
import type { AppState } from "./types";

const CROPS = makeEntry("Better Crops");
const DOWNLOAD_URL = `http://127.0.0.1:5000/api/mods/${CROPS.hash}`;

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
});
