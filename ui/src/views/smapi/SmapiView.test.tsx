import { render, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { SmapiInfo } from "../../state/types";
import { FakeBackend } from "../../test/fakeBackend";
import { renderApp } from "../../test/renderApp";
import { wholeText } from "../../test/wholeText";
import { smapiInstallerUrl } from "./github";
import { StatusBlock, smapiStatus } from "./StatusBlock";
import { compareVersions } from "./versions";

describe("compareVersions", () => {
  it.each([
    ["4.1.10", "4.1.9", 1],
    ["4.1.9", "4.1.10", -1],
    ["1.2", "1.2.0", 0],
    ["v4.0.0", "4.0.0", 0],
    ["4.0.0-beta", "4.0.0", 0],
    ["4.0.0-beta.1", "4.0.0", 1],
    ["4.0.0", "4.0.0-beta.1", -1],
    ["3.18.6", "4.0.0", -1],
    ["vv4", "4", -1],
    ["beta", "0", 0],
    ["10.0", "9.99.99", 1],
  ])("%s against %s has the sign %i", (a, b, sign) => {
    expect(Math.sign(compareVersions(a, b))).toBe(sign);
  });
});

describe("smapiInstallerUrl", () => {
  it("puts the version unchanged into both places, on the configured host and account", () => {
    expect(smapiInstallerUrl("4.1.10")).toBe(
      "https://github.com/Pathoschild/SMAPI/releases/download/4.1.10/SMAPI-4.1.10-installer.zip",
    );
    expect(
      smapiInstallerUrl("4.2.0-beta", { smapiOwner: "someone", githubApi: "http://127.0.0.1:9/api", githubWeb: "http://127.0.0.1:9" }),
    ).toBe("http://127.0.0.1:9/someone/SMAPI/releases/download/4.2.0-beta/SMAPI-4.2.0-beta-installer.zip");
  });
});

const installed = (version: string | null): SmapiInfo => ({ installed: true, version, path: "/Game/StardewModdingAPI" });
const MISSING: SmapiInfo = { installed: false, version: null, path: null };
const MANUAL = "https://github.com/Pathoschild/SMAPI/releases/latest";

describe("SMAPI status block", () => {
  it.each([
    // detection, latest, block, headline, version line, action button
    [null, "4.1.10", "checking", "Checking for SMAPI installation…", null, null],
    [MISSING, "4.1.10", "missing", "⚠️ SMAPI not detected", null, "⬇ Install SMAPI 4.1.10 Automatically"],
    [MISSING, null, "missing", "⚠️ SMAPI not detected", null, "⬇ Install SMAPI Automatically"],
    [installed("4.0.0"), "4.1.10", "outdated", "⚠️ SMAPI is outdated", "Installed: 4.0.0 · Latest: 4.1.10", "⬇ Update SMAPI Automatically"],
    [installed("4.1.10"), "v4.1.10", "installed", "✅ SMAPI is installed and up-to-date", "Version: 4.1.10 (latest)", null],
    [installed("4.2.0"), "4.1.10", "installed", "✅ SMAPI is installed and up-to-date", "Version: 4.2.0 (latest)", null],
    [installed("4.0.0"), null, "installed", "✅ SMAPI is installed", "Version: 4.0.0", null],
    [installed(null), "4.1.10", "installed", "✅ SMAPI is installed", null, null],
  ] as const)("%j with latest %j shows the %s block", (info, latest, block, headline, versionLine, action) => {
    expect(smapiStatus(info, latest)).toBe(block);
    const { container } = render(
      <StatusBlock info={info} latest={latest} installing={false} manualUrl={MANUAL} onInstall={() => {}} />,
    );
    expect(screen.getByText(wholeText(headline))).toBeInTheDocument();
    const versions = container.querySelector(".smapi-versions");
    expect(versions?.textContent ?? null).toBe(versionLine);
    const buttons = screen.queryAllByRole("button");
    expect(buttons.map((b) => b.textContent)).toEqual(action ? [action] : []);
    if (action) expect(buttons[0]).toHaveProperty("disabled", latest === null);
    const link = screen.queryByRole("link", { name: "or download manually from GitHub" });
    expect(link !== null).toBe(block === "missing" || block === "outdated");
    if (link) {
      expect(link).toHaveAttribute("href", MANUAL);
      expect(link).toHaveAttribute("target", "_blank");
    }
    if (info?.path && block !== "missing")
      expect(screen.getByText("Path: /Game/StardewModdingAPI")).toHaveClass("smapi-path");
  });
});

const LATEST_URL = "https://api.github.com/repos/Pathoschild/SMAPI/releases/latest";

/** Opens the SMAPI tab with SMAPI as `smapi` and GitHub answering the latest release with `tag`. */
async function openSmapi(smapi: SmapiInfo, prepare: (backend: FakeBackend) => void = (b) => b.routeHttp(LATEST_URL, { body: '{"tag_name":"v4.1.10","name":"SMAPI 4.1.10"}' })) {
  const backend = new FakeBackend({ smapi });
  prepare(backend);
  const app = await renderApp(backend);
  await app.consoleLines(); // opens the panel once, so waiting never toggles it
  await app.waitForLine(smapi.installed ? `SMAPI detected: v${smapi.version ?? "unknown"}.` : "SMAPI not detected.");
  await app.user.click(screen.getByRole("button", { name: "CLEAR" }));
  await app.openTab("SMAPI");
  return app;
}

const card = () => screen.getByRole("region", { name: "SMAPI Detection" });
const button = (name: string) => within(card()).getByRole("button", { name });

describe("SMAPI view", () => {
  it("detects and asks GitHub for the latest release, with GitHub's JSON type", async () => {
    const app = await openSmapi(MISSING);
    expect(await within(card()).findByRole("button", { name: "⬇ Install SMAPI 4.1.10 Automatically" })).toBeEnabled();
    expect(app.backend.httpCalls).toEqual([{ url: LATEST_URL, options: { headers: { Accept: "application/vnd.github+json" } } }]);
    expect(await app.consoleLines()).toEqual(expect.arrayContaining(["SMAPI not detected.", "Latest SMAPI version: 4.1.10."]));
    expect(await app.consoleLines()).toHaveLength(2);
    expect(screen.getByRole("region", { name: "About SMAPI" })).toHaveTextContent(
      "After installing SMAPI, use the SMAPI launcher instead of the base game executable to load your mods.",
    );
  });

  it("installs the latest release with progress, then detects again", async () => {
    const app = await openSmapi(MISSING);
    const held = app.backend.hold("download_and_install_smapi");
    await app.user.click(await within(card()).findByRole("button", { name: "⬇ Install SMAPI 4.1.10 Automatically" }));
    expect(await held.arrived).toEqual({ url: smapiInstallerUrl("4.1.10") });

    const fill = () => card().querySelector(".sdv-progress-fill")!;
    expect(within(card()).getByText("Downloading…")).toBeInTheDocument();
    expect(fill()).toHaveClass("sdv-progress-indeterminate");
    expect(button("Installing…")).toBeDisabled();
    expect(button("↻ Re-check")).toBeDisabled();

    // Only SMAPI's own events move the bar; a mod downloading meanwhile does not.
    app.backend.emit("download-progress", { hash: "a".repeat(64), pct: 100 });
    app.backend.emit("download-progress", { hash: "smapi", pct: 99 });
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(within(card()).getByText("Downloading…")).toBeInTheDocument();
    expect(fill()).toHaveClass("sdv-progress-indeterminate");
    expect(card()).not.toHaveTextContent("99");

    app.backend.emit("download-progress", { hash: "smapi", pct: 100 });
    expect(await within(card()).findByText("Installing…", { selector: "p" })).toBeInTheDocument();
    expect(fill()).not.toHaveClass("sdv-progress-indeterminate");
    expect(fill()).toHaveClass("smapi-fill-full");

    held.release();
    expect(await within(card()).findByText(wholeText("✅ SMAPI 4.1.10 installed successfully!"))).toHaveClass("sdv-success");
    expect(await within(card()).findByText(wholeText("✅ SMAPI is installed and up-to-date"))).toBeInTheDocument();
    expect(within(card()).getByText(wholeText("Version: 4.1.10 (latest)"))).toBeInTheDocument();
    expect(card().querySelector(".sdv-progress-track")).toBeNull();
    expect(button("↻ Re-check")).toBeEnabled();
    expect(app.backend.callsTo("detect_smapi")).toHaveLength(3); // start-up, the view, after the install
    expect((await app.consoleLines()).slice(2)).toEqual([
      "Downloading SMAPI v4.1.10…",
      "✅ SMAPI v4.1.10 installed successfully.",
      "SMAPI detected: v4.1.10.",
    ]);
  });

  it("cancels the download from its progress: no error, one console line, and the button is back", async () => {
    const app = await openSmapi(MISSING);
    const held = app.backend.hold("download_and_install_smapi");
    await app.user.click(await within(card()).findByRole("button", { name: "⬇ Install SMAPI 4.1.10 Automatically" }));
    await held.arrived;

    await app.user.click(within(card()).getByRole("button", { name: "✖ Cancel" }));

    expect(await within(card()).findByRole("button", { name: "⬇ Install SMAPI 4.1.10 Automatically" })).toBeEnabled();
    expect(card().querySelector(".sdv-progress-track")).toBeNull();
    expect(card().querySelector(".sdv-error")).toBeNull();
    expect((await app.consoleLines()).slice(2)).toEqual(["Downloading SMAPI v4.1.10…", "⏹ Download of SMAPI v4.1.10 cancelled."]);
  });

  it("shows an outdated SMAPI and updates it; a failure shows the backend's text and allows a retry", async () => {
    const app = await openSmapi({ installed: true, version: "4.0.0", path: "/Game/StardewModdingAPI" });
    expect(await within(card()).findByText(wholeText("⚠️ SMAPI is outdated"))).toBeInTheDocument();
    expect(within(card()).getByText(wholeText("Installed: 4.0.0 · Latest: 4.1.10"))).toBeInTheDocument();

    app.backend.failNext("download_and_install_smapi", "Download failed with status: 403 Forbidden");
    await app.user.click(button("⬇ Update SMAPI Automatically"));
    expect(await within(card()).findByText(wholeText("❌ Download failed with status: 403 Forbidden"))).toHaveClass("sdv-error");
    expect(button("⬇ Update SMAPI Automatically")).toBeEnabled();
    expect((await app.consoleLines()).pop()).toBe("❌ SMAPI installation failed: Download failed with status: 403 Forbidden");

    const held = app.backend.hold("download_and_install_smapi");
    await app.user.click(button("⬇ Update SMAPI Automatically"));
    expect(button("Updating…")).toBeDisabled();
    // The result of the last try goes when a new one starts.
    expect(within(card()).queryByText(/403 Forbidden/)).toBeNull();
    held.release();
    expect(await within(card()).findByText(wholeText("✅ SMAPI is installed and up-to-date"))).toBeInTheDocument();
  });

  it.each([
    ["GitHub refuses", (b: FakeBackend) => b.routeHttp(LATEST_URL, { status: 403, statusText: "Forbidden", body: "{}" }), "Could not fetch latest SMAPI version (HTTP 403)."],
    ["GitHub cannot be reached", (b: FakeBackend) => b.failHttp(LATEST_URL, "HTTP request failed: Connection refused"), "Could not fetch latest SMAPI version: HTTP request failed: Connection refused"],
    ["the answer is not JSON", (b: FakeBackend) => b.routeHttp(LATEST_URL, { body: "<html>" }), /^Could not fetch latest SMAPI version: .+/],
    ["the release has no tag", (b: FakeBackend) => b.routeHttp(LATEST_URL, { body: '{"name":"x"}' }), null],
    ["the tag is empty", (b: FakeBackend) => b.routeHttp(LATEST_URL, { body: '{"tag_name":""}' }), null],
  ])("when %s the install button stays disabled and the manual link remains", async (_case, prepare, line) => {
    const app = await openSmapi(MISSING, prepare);
    await waitFor(() => expect(button("↻ Re-check")).toBeEnabled());
    expect(button("⬇ Install SMAPI Automatically")).toBeDisabled();
    expect(within(card()).getByRole("link", { name: "or download manually from GitHub" })).toHaveAttribute("href", MANUAL);
    const lines = await app.consoleLines();
    expect(lines[0]).toBe("SMAPI not detected.");
    if (line === null) expect(lines).toHaveLength(1);
    else expect(lines[1]).toMatch(line);
  });

  it("shows a failed detection as not detected", async () => {
    const app = await openSmapi(MISSING, (b) => {
      b.routeHttp(LATEST_URL, { body: '{"tag_name":"4.1.10"}' });
    });
    app.backend.failNext("detect_smapi", "shell gone");
    await app.user.click(await within(card()).findByRole("button", { name: "↻ Re-check" }));
    expect(await within(card()).findByText(wholeText("⚠️ SMAPI not detected"))).toBeInTheDocument();
    await waitFor(async () => expect(await app.consoleLines()).toContain("SMAPI detection failed."));
  });

  it("re-checks both at once, reading Checking… meanwhile", async () => {
    const app = await openSmapi(installed("4.1.10"));
    expect(await within(card()).findByText(wholeText("✅ SMAPI is installed and up-to-date"))).toBeInTheDocument();
    app.backend.smapi = installed("4.2.0");
    const held = app.backend.hold("detect_smapi");
    await app.user.click(button("↻ Re-check"));
    expect(button("Checking…")).toBeDisabled();
    await held.arrived;
    expect(app.backend.httpCalls).toHaveLength(2);
    held.release();
    expect(await within(card()).findByText(wholeText("Version: 4.2.0 (latest)"))).toBeInTheDocument();
    expect(button("↻ Re-check")).toBeEnabled();
  });
});
