import { act, render, waitFor } from "@testing-library/react";
import { StrictMode } from "react";
import { describe, expect, it, vi } from "vitest";
import type { CommandArgs, CommandName } from "../bridge";
import { FakeBackend } from "../test/fakeBackend";
import { makeMod, makeProfile, makeState } from "../test/fixtures";
import { AppStateBridgeProvider, useAppStateBridge, type AppStateBridge } from "./AppStateBridge";
import { DEFAULT_STATE } from "./defaults";
import { PAGE_RELOADED_MESSAGE } from "./pageRecovery";
import type { ModRef } from "./types";

const pack = makeMod("Better Crops", { version: "2.1" });
const START = makeState([makeProfile("p1", "Alpha"), makeProfile("p2", "Beta", [pack])], "p1");

function renderBridge(backend: FakeBackend, { strict = false } = {}) {
  backend.install();
  const log: string[] = [];
  let current: AppStateBridge | null = null;
  function Probe() {
    current = useAppStateBridge();
    return null;
  }
  const tree = (
    <AppStateBridgeProvider onLog={(m) => log.push(m)}>
      <Probe />
    </AppStateBridgeProvider>
  );
  render(strict ? <StrictMode>{tree}</StrictMode> : tree);
  return { log, bridge: () => current! };
}

async function started(backend: FakeBackend) {
  const rendered = renderBridge(backend);
  await waitFor(() => expect(rendered.bridge().smapiInfo).not.toBeNull());
  await waitFor(() => expect(rendered.bridge().loading).toBe(false));
  rendered.log.length = 0;
  return rendered;
}

describe("start-up", () => {
  it("asks for the state and SMAPI at once and handles each answer as it comes", async () => {
    const backend = new FakeBackend({ state: START, smapi: { installed: true, version: "4.1.10", path: "/g/StardewModdingAPI" } });
    const held = backend.hold("load_profiles");
    const { log, bridge } = renderBridge(backend);

    await waitFor(() => expect(bridge().smapiInfo?.installed).toBe(true));
    expect(backend.calls.map((c) => c.name)).toEqual(["load_profiles", "detect_smapi"]);
    expect(backend.calls.every((c) => Object.keys(c.args).length === 0)).toBe(true);
    expect(bridge().loading).toBe(true);
    expect(bridge().state).toEqual(DEFAULT_STATE);

    held.release();
    await waitFor(() => expect(bridge().loading).toBe(false));
    expect(bridge().state).toEqual(START);
    expect(bridge().activeProfile?.name).toBe("Alpha");
    expect(log).toEqual(["Loading profiles…", "SMAPI detected: v4.1.10.", "Loaded 2 profile(s). Active: Alpha."]);
  });

  it.each([
    // [address the page was loaded at, first lines, address afterwards]
    ["/index.html?reloaded-after-crash", [PAGE_RELOADED_MESSAGE, "Loading profiles…"], "/index.html"],
    ["/index.html?tab=x&reloaded-after-crash#top", [PAGE_RELOADED_MESSAGE, "Loading profiles…"], "/index.html?tab=x#top"],
    ["/index.html", ["Loading profiles…"], "/index.html"],
  ])("loaded at %s: says whether the shell reloaded it after a crash, once", async (address, first, after) => {
    window.history.replaceState(null, "", address);
    try {
      const { log, bridge } = renderBridge(new FakeBackend({ state: START }), { strict: true });
      await waitFor(() => expect(bridge().loading).toBe(false));
      expect(log.slice(0, first.length)).toEqual(first);
      expect(log.filter((line) => line === PAGE_RELOADED_MESSAGE)).toHaveLength(first.length - 1);
      expect(window.location.pathname + window.location.search + window.location.hash).toBe(after);
    } finally {
      window.history.replaceState(null, "", "/");
    }
  });

  it("runs once under StrictMode", async () => {
    const backend = new FakeBackend({ state: START });
    const { bridge } = renderBridge(backend, { strict: true });
    await waitFor(() => expect(bridge().loading).toBe(false));
    expect(backend.callsTo("load_profiles")).toHaveLength(1);
    expect(backend.callsTo("detect_smapi")).toHaveLength(1);
  });

  it("falls back to the default state when loading fails, and writes nothing", async () => {
    const backend = new FakeBackend({ state: START }).failNext("load_profiles", "boom");
    const { log, bridge } = renderBridge(backend);
    await waitFor(() => expect(bridge().loading).toBe(false));
    expect(bridge().state).toEqual(DEFAULT_STATE);
    expect(bridge().state.backend_url).toBe("http://localhost:5000");
    expect(log).toContain("Failed to load profiles — using defaults.");
    expect(backend.callsTo("save_state_cmd")).toHaveLength(0);
  });

  it("names no active profile when the active id matches none", async () => {
    const backend = new FakeBackend({ state: { ...START, active_profile_id: "gone" } });
    const { log, bridge } = renderBridge(backend);
    await waitFor(() => expect(bridge().loading).toBe(false));
    expect(bridge().activeProfile).toBeNull();
    expect(log).toContain("Loaded 2 profile(s). Active: none.");
  });

  it.each([
    ["installed with a version", { installed: true, version: "3.18.6", path: "/g/x" }, "SMAPI detected: v3.18.6."],
    ["installed, version unknown", { installed: true, version: null, path: "/g/x" }, "SMAPI detected: vunknown."],
    ["not installed", { installed: false, version: null, path: null }, "SMAPI not detected."],
  ])("reports SMAPI %s", async (_case, smapi, line) => {
    const { log, bridge } = renderBridge(new FakeBackend({ smapi }));
    await waitFor(() => expect(bridge().smapiInfo).toEqual(smapi));
    expect(log).toContain(line);
  });

  it("treats a failed SMAPI detection as not installed", async () => {
    const { log, bridge } = renderBridge(new FakeBackend().failNext("detect_smapi", "nope"));
    await waitFor(() => expect(bridge().smapiInfo).toEqual({ installed: false, version: null, path: null }));
    expect(log).toContain("SMAPI detection failed.");
  });
});

describe("SMAPI detection after start-up", () => {
  const FOUND = { installed: true, version: "4.1.10", path: "/g/StardewModdingAPI" };
  const MISSING = { installed: false, version: null, path: null };

  it("makes every later detection the one the bridge holds, and logs it", async () => {
    const backend = new FakeBackend({ smapi: MISSING });
    const { log, bridge } = await started(backend);
    backend.smapi = FOUND;
    let answer: unknown;
    await act(async () => {
      answer = await bridge().detectSmapi();
    });
    expect(answer).toEqual(FOUND);
    expect(bridge().smapiInfo).toEqual(FOUND);
    expect(log).toEqual(["SMAPI detected: v4.1.10."]);
  });

  it("keeps the result of the detection started last when an earlier one answers after it", async () => {
    const backend = new FakeBackend({ smapi: MISSING });
    const held = backend.hold("detect_smapi"); // the start-up detection
    const { log, bridge } = renderBridge(backend);
    await held.arrived;

    backend.smapi = FOUND;
    await act(() => bridge().detectSmapi());
    expect(bridge().smapiInfo).toEqual(FOUND);

    // The start-up call now answers with what was true before: it is out of date.
    backend.smapi = MISSING;
    held.release();
    await waitFor(() => expect(log).toContain("SMAPI not detected."));
    expect(bridge().smapiInfo).toEqual(FOUND);
  });
});

interface CommandCase<K extends CommandName> {
  name: string;
  run: (b: AppStateBridge) => Promise<unknown>;
  command: K;
  args: CommandArgs<K>;
  lines: [string, string];
}
type OperationCase = { [K in CommandName]: CommandCase<K> }[CommandName];

const FAILURE = "Profile 'p2' not found";

const OPERATIONS: OperationCase[] = [
  {
    name: "createProfile",
    run: (b) => b.createProfile("Gamma"),
    command: "create_profile",
    args: { name: "Gamma" },
    lines: ['Creating profile "Gamma"…', 'Profile "Gamma" created.'],
  },
  {
    name: "renameProfile",
    run: (b) => b.renameProfile("p2", "Bee"),
    command: "rename_profile",
    args: { profileId: "p2", newName: "Bee" },
    lines: ['Renaming profile to "Bee"…', 'Profile renamed to "Bee".'],
  },
  {
    name: "deleteProfile",
    run: (b) => b.deleteProfile("p2"),
    command: "delete_profile",
    args: { profileId: "p2" },
    lines: ["Deleting profile…", "Profile deleted."],
  },
  {
    name: "switchProfile",
    run: (b) => b.switchProfile("p2"),
    command: "switch_profile",
    args: { profileId: "p2" },
    lines: ['Switching to profile "Beta"…', 'Active profile: "Beta".'],
  },
  {
    name: "removeMod",
    run: (b) => b.removeMod("p2", pack.hash),
    command: "remove_mod_from_profile",
    args: { profileId: "p2", modHash: pack.hash },
    lines: ["Removing mod…", "Mod removed."],
  },
  {
    name: "importProfile",
    // Key order as read, no whitespace.
    run: (b) => b.importProfile({ name: "Shared", mods: [pack], id: "old-id" }),
    command: "import_profile",
    args: { profileJson: JSON.stringify({ name: "Shared", mods: [pack], id: "old-id" }) },
    lines: ['Importing profile "Shared"…', 'Profile "Shared" imported.'],
  },
  {
    name: "downloadAndInstallMod",
    run: (b) => b.downloadAndInstallMod("p1", "http://localhost:5000/api/mods/h", "crops.zip", pack),
    command: "download_mod_to_profile",
    args: { profileId: "p1", url: "http://localhost:5000/api/mods/h", fileName: "crops.zip", modRef: pack },
    lines: ["Downloading Better Crops v2.1…", "Downloaded and installed Better Crops v2.1."],
  },
];

describe("operations", () => {
  it.each(OPERATIONS)("$name sends its command and takes the backend's state", async (op) => {
    const backend = new FakeBackend({ state: START });
    const { log, bridge } = await started(backend);

    let result: unknown;
    await act(async () => {
      result = await op.run(bridge());
    });

    expect(backend.calls[backend.calls.length - 1]).toEqual({ name: op.command, args: op.args });
    expect(log).toEqual(op.lines);
    expect(bridge().state).toEqual(backend.state);
    expect(bridge().state).not.toEqual(START);
    expect(result).toEqual(backend.state);
  });

  it.each(OPERATIONS)("$name passes a failure on as the backend's text, leaves its line to the caller and keeps the state", async (op) => {
    const backend = new FakeBackend({ state: START }).failNext(op.command, FAILURE);
    const { log, bridge } = await started(backend);
    const before = bridge().state;

    let failure: unknown;
    await act(async () => {
      failure = await op.run(bridge()).catch((e: unknown) => e);
    });

    expect(failure).toBe(FAILURE);
    // The caller writes the one line of the failure, with the reason.
    expect(log).toEqual([op.lines[0]]);
    expect(bridge().state).toBe(before);
  });

  it("names a profile the page does not know by its id", async () => {
    const backend = new FakeBackend({ state: START });
    const { log, bridge } = await started(backend);
    backend.state.profiles.push(makeProfile("p3", "Made elsewhere"));

    await act(() => bridge().switchProfile("p3"));
    expect(log).toEqual(['Switching to profile "p3"…', 'Active profile: "p3".']);
    expect(bridge().activeProfile?.name).toBe("Made elsewhere");
  });

  it("says in one line when a switch kept the game's own Mods folder as a profile", async () => {
    const backend = new FakeBackend({ state: START });
    backend.on("switch_profile", ({ profileId }) => ({
      ...backend.state,
      active_profile_id: profileId,
      profiles: [...backend.state.profiles, makeProfile("p9", "Mods found in the game folder 2")],
    }));
    const { log, bridge } = await started(backend);

    await act(() => bridge().switchProfile("p2"));
    expect(log).toEqual([
      'Switching to profile "Beta"…',
      'Active profile: "Beta".',
      'The game\'s Mods folder held mods of its own: they were kept as the profile "Mods found in the game folder 2".',
    ]);
  });

  it("follows the command that finished last when operations overlap", async () => {
    const backend = new FakeBackend({ state: START });
    const { bridge } = await started(backend);
    const slow = backend.hold("switch_profile");

    let switching!: Promise<unknown>;
    act(() => {
      switching = bridge().switchProfile("p2");
    });
    await slow.arrived;
    await act(() => bridge().renameProfile("p1", "Renamed"));
    expect(bridge().state.active_profile_id).toBe("p1");

    slow.release();
    await act(() => switching);
    expect(bridge().state.active_profile_id).toBe("p2");
    expect(bridge().state.profiles[0]?.name).toBe("Renamed");
  });
});

describe("downloadAndInstallMod progress", () => {
  it("reports only this mod's progress, from the first event on, and stops listening at the end", async () => {
    const backend = new FakeBackend({ state: START });
    backend.downloadProgress = [33, 66, 100];
    const { bridge } = await started(backend);
    const onProgress = vi.fn();
    const held = backend.hold("download_mod_to_profile");

    let done!: Promise<unknown>;
    act(() => {
      done = bridge().downloadAndInstallMod("p1", "u", "f.zip", pack, onProgress);
    });
    await held.arrived;
    backend.emit("download-progress", { hash: pack.hash, pct: 0 });
    backend.emit("download-progress", { hash: "someone-else", pct: 50 });
    held.release();
    await act(() => done);

    expect(onProgress.mock.calls.map((c) => c[0])).toEqual([0, 33, 66, 100]);
    backend.emit("download-progress", { hash: pack.hash, pct: 100 });
    expect(onProgress).toHaveBeenCalledTimes(4);
  });

  it("stops listening when the download fails", async () => {
    const backend = new FakeBackend({ state: START }).failNext("download_mod_to_profile", "HTTP 404");
    const { bridge } = await started(backend);
    const onProgress = vi.fn();

    await act(async () => {
      await expect(bridge().downloadAndInstallMod("p1", "u", "f", pack, onProgress)).rejects.toBe("HTTP 404");
    });
    backend.emit("download-progress", { hash: pack.hash, pct: 10 });
    expect(onProgress).not.toHaveBeenCalled();
  });

  it("sends the mod reference with its four members only", async () => {
    const backend = new FakeBackend({ state: START });
    const { bridge } = await started(backend);
    const withExtra = { ...pack, size: 1234, description: "x" } as ModRef;

    await act(() => bridge().downloadAndInstallMod("p1", "u", "f", withExtra));
    expect(Object.keys(backend.callsTo("download_mod_to_profile")[0]!.modRef)).toEqual([
      "name",
      "version",
      "hash",
      "file_name",
    ]);
  });
});

describe("setBackendUrl", () => {
  it("takes the new address at once, then stores the whole state", async () => {
    const backend = new FakeBackend({ state: START });
    const { log, bridge } = await started(backend);
    const held = backend.hold("save_state_cmd");

    let saving!: Promise<void>;
    act(() => {
      saving = bridge().setBackendUrl("http://192.168.1.5:8080");
    });
    const args = await held.arrived;
    expect(bridge().state.backend_url).toBe("http://192.168.1.5:8080");
    expect(args).toEqual({ state: { ...START, backend_url: "http://192.168.1.5:8080" } });
    expect(log).toEqual(["Backend URL updated to http://192.168.1.5:8080."]);

    held.release();
    await act(() => saving);
    expect(backend.state.backend_url).toBe("http://192.168.1.5:8080");
    expect(log).toHaveLength(1);
  });

  it("keeps the new address when storing it fails", async () => {
    const backend = new FakeBackend({ state: START }).failNext("save_state_cmd", "Permission denied (os error 13)");
    const { bridge } = await started(backend);

    await act(async () => {
      await expect(bridge().setBackendUrl("http://other:1")).rejects.toBe("Permission denied (os error 13)");
    });
    expect(bridge().state.backend_url).toBe("http://other:1");
    expect(backend.state.backend_url).toBe("http://localhost:5000");
  });
});
