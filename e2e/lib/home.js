// The folders the app works in under a temporary HOME: its data folder with state.json and the
// profile folders, and a stand-in for the game at its default Steam place.
import { existsSync } from "node:fs";
import { mkdir, readdir, readFile, writeFile } from "node:fs/promises";
import path from "node:path";

export const dataDir = (home) => path.join(home, "Library", "Application Support", "Tallowmere");
export const stateFile = (home) => path.join(dataDir(home), "state.json");
export const profileModsDir = (home, id) => path.join(dataDir(home), "profiles", id, "Mods");
export const gameDir = (home) =>
  path.join(home, "Library", "Application Support", "Steam", "steamapps", "common", "Stardew Valley", "Contents", "MacOS");
export const gameModsDir = (home) => path.join(gameDir(home), "Mods");

/** Writes files given as { "relative/path": "content" } under `dir`, making folders as needed. */
export async function writeTree(dir, files) {
  for (const [relative, content] of Object.entries(files)) {
    const file = path.join(dir, relative);
    await mkdir(path.dirname(file), { recursive: true });
    await writeFile(file, content);
  }
}

/** The files under `dir` with their contents, as { "relative/path": "content" }. */
export async function readTree(dir) {
  const tree = {};
  for (const entry of await readdir(dir, { recursive: true, withFileTypes: true })) {
    if (!entry.isFile()) continue;
    const file = path.join(entry.parentPath ?? entry.path, entry.name);
    tree[path.relative(dir, file)] = await readFile(file, "utf8");
  }
  return tree;
}

export async function readState(home) {
  return JSON.parse(await readFile(stateFile(home), "utf8"));
}

/** A stand-in game folder: the game's launcher and whatever `mods` holds in its Mods folder. */
export async function makeGame(home, mods = {}) {
  await writeTree(gameDir(home), { StardewValley: "#!/bin/sh\n" });
  await mkdir(gameModsDir(home), { recursive: true });
  await writeTree(gameModsDir(home), mods);
}

/** Waits until state.json exists and `check(state)` is true; returns that state. */
export async function waitForState(home, check, timeoutMs = 15_000) {
  const deadline = Date.now() + timeoutMs;
  let last = "(no state.json)";
  for (;;) {
    if (existsSync(stateFile(home))) {
      const text = await readFile(stateFile(home), "utf8");
      last = text;
      try {
        const state = JSON.parse(text);
        if (check(state)) return state;
      } catch {
        // Caught between the app's truncate and write: read again.
      }
    }
    if (Date.now() > deadline) throw new Error(`state.json never reached the expected state; last seen:\n${last}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}
