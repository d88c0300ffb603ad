// The install and update buttons start nothing without a game folder or a release version, and
// the status block says why they cannot be used.
import { screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { SmapiInfo } from "../../state/types";
import { FakeBackend } from "../../test/fakeBackend";
import { renderApp } from "../../test/renderApp";
import { wholeText } from "../../test/wholeText";
import { ASKING_GITHUB, GAME_NOT_FOUND, githubRefused, githubUnreachable, NO_RELEASE_VERSION } from "./installBlockers";

const LATEST_URL = "https://api.github.com/repos/Pathoschild/SMAPI/releases/latest";
const MISSING: SmapiInfo = { installed: false, version: null, path: null };
const OUTDATED: SmapiInfo = { installed: true, version: "4.0.0", path: "/Game/StardewModdingAPI" };

type GitHub = (backend: FakeBackend) => void;
const answers: GitHub = (b) => b.routeHttp(LATEST_URL, { body: '{"tag_name":"v4.1.10"}' });
const refuses: GitHub = (b) => b.routeHttp(LATEST_URL, { status: 403, statusText: "Forbidden", body: "{}" });
const unreachable: GitHub = (b) => b.failHttp(LATEST_URL, "HTTP request failed: Connection refused");
const untagged: GitHub = (b) => b.routeHttp(LATEST_URL, { body: '{"name":"x"}' });

async function openSmapi(smapi: SmapiInfo, gameFolder: string | null, github: GitHub) {
  const backend = new FakeBackend({ smapi });
  backend.gameFolder = gameFolder;
  github(backend);
  const app = await renderApp(backend);
  await app.openTab("SMAPI");
  await waitFor(() => expect(within(card()).getByRole("button", { name: "↻ Re-check" })).toBeEnabled());
  return app;
}

const card = () => screen.getByRole("region", { name: "SMAPI Detection" });
const action = () => within(card()).getByRole("button", { name: /SMAPI.*Automatically/ });
const blockers = () => within(card()).queryAllByRole("note").map((note) => note.textContent);

describe("SMAPI install blockers", () => {
  it.each<[string, SmapiInfo, string | null, GitHub, string[]]>([
    ["no game folder", MISSING, null, answers, [`⚠️ ${GAME_NOT_FOUND}`]],
    ["no game folder, for an update", OUTDATED, null, answers, [`⚠️ ${GAME_NOT_FOUND}`]],
    ["GitHub unreachable", MISSING, "/Game", unreachable, [`⚠️ ${githubUnreachable("HTTP request failed: Connection refused")}`]],
    ["GitHub refusing", MISSING, "/Game", refuses, [`⚠️ ${githubRefused(403)}`]],
    ["a release without a version", MISSING, "/Game", untagged, [`⚠️ ${NO_RELEASE_VERSION}`]],
    ["no game folder and GitHub unreachable", MISSING, null, unreachable, [
      `⚠️ ${GAME_NOT_FOUND}`,
      `⚠️ ${githubUnreachable("HTTP request failed: Connection refused")}`,
    ]],
  ])("with %s the button is disabled and the block says why", async (_case, smapi, gameFolder, github, notes) => {
    await openSmapi(smapi, gameFolder, github);
    expect(action()).toBeDisabled();
    expect(blockers()).toEqual(notes);
    // The button says it too: in its tooltip and as its description.
    const reasons = notes.map((note) => note.replace("⚠️ ", "")).join(" ");
    expect(action()).toHaveAttribute("title", reasons);
    expect(action()).toHaveAccessibleDescription(reasons);
  });

  it("says it is asking GitHub while the latest release is not known yet", async () => {
    const backend = new FakeBackend({ smapi: MISSING });
    // GitHub does not answer during this test.
    backend.httpGet = () => new Promise<string>(() => {});
    await renderApp(backend).then((app) => app.openTab("SMAPI"));
    await waitFor(() => expect(blockers()).toEqual([`⚠️ ${ASKING_GITHUB}`]));
    expect(action()).toBeDisabled();
    expect(action()).toHaveAttribute("title", ASKING_GITHUB);
  });

  it("explains a system failure of the installation on screen and in its one console line", async () => {
    const app = await openSmapi(MISSING, "/Game", answers);
    app.backend.failNext("download_and_install_smapi", "Is a directory (os error 21)");
    await app.user.click(action());
    const why = "The game folder holds a folder where the game's launcher 'StardewValley' belongs: move it away and try again.";
    const text = `Is a directory (os error 21) — ${why}`;
    expect(await within(card()).findByText(wholeText(`❌ ${text}`))).toHaveClass("sdv-error");
    expect((await app.consoleLines()).filter((line) => line.startsWith("❌"))).toEqual([`❌ SMAPI installation failed: ${text}`]);
  });

  it("with the game and a release the button is enabled and nothing is said against it", async () => {
    await openSmapi(MISSING, "/Game", answers);
    expect(action()).toBeEnabled();
    expect(blockers()).toEqual([]);
  });

  it("says how GitHub failed in words that name the reason", () => {
    expect(githubUnreachable("HTTP request failed: Connection refused")).toBe(
      "GitHub could not be reached (HTTP request failed: Connection refused), so SMAPI cannot be installed automatically.",
    );
    expect(GAME_NOT_FOUND).toBe(
      "Stardew Valley was not found in its default Steam location, so SMAPI cannot be installed automatically.",
    );
  });

  it("downloads nothing when the game has gone since the view looked", async () => {
    const app = await openSmapi(MISSING, "/Game", answers);
    await app.consoleLines();
    await app.user.click(screen.getByRole("button", { name: "CLEAR" }));
    app.backend.gameFolder = null;
    await app.user.click(action());

    await waitFor(() => expect(blockers()).toEqual([`⚠️ ${GAME_NOT_FOUND}`]));
    expect(action()).toBeDisabled();
    expect(app.backend.callsTo("download_and_install_smapi")).toEqual([]);
    expect(within(card()).queryByRole("progressbar")).toBeNull();
    expect(await app.consoleLines()).toEqual([`⚠️ ${GAME_NOT_FOUND}`]);
  });

  it("lifts the game blocker once a re-check finds the game", async () => {
    const app = await openSmapi(MISSING, null, answers);
    expect(blockers()).toEqual([`⚠️ ${GAME_NOT_FOUND}`]);
    app.backend.gameFolder = "/Game";
    await app.user.click(within(card()).getByRole("button", { name: "↻ Re-check" }));
    await waitFor(() => expect(blockers()).toEqual([]));
    await app.user.click(action());
    await waitFor(() => expect(app.backend.callsTo("download_and_install_smapi")).toHaveLength(1));
  });
});
