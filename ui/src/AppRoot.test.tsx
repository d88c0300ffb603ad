import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import { AppRoot } from "./AppRoot";
import { FakeBackend } from "./test/fakeBackend";
import { makeProfile, makeState } from "./test/fixtures";
import { renderApp } from "./test/renderApp";

describe("AppRoot", () => {
  it("shows the loading screen until the state has loaded, then the frame on the first tab", async () => {
    const backend = new FakeBackend({ state: makeState([makeProfile("p1", "Alpha")], "p1") }).install();
    const held = backend.hold("load_profiles");
    render(<AppRoot />);

    expect(screen.getByText("TALLOWMERE")).toBeInTheDocument();
    expect(screen.getByText("Loading…")).toHaveClass("sdv-blink");
    expect(screen.queryByRole("navigation")).toBeNull();

    held.release();
    expect(await screen.findByRole("heading", { name: "📦 Mod Browser" })).toBeInTheDocument();
    expect(screen.queryByText("TALLOWMERE")).toBeNull();
    expect(screen.getByRole("button", { name: "📦 Mod Browser" })).toHaveClass("sdv-nav-active");
    expect(screen.queryByRole("region", { name: "Console" })).toBeNull();
  });

  it("leaves the loading screen when loading fails too", async () => {
    new FakeBackend().failNext("load_profiles", "broken").install();
    render(<AppRoot />);
    expect(await screen.findByRole("navigation")).toBeInTheDocument();
  });

  it("keeps the start-up lines for when the console is opened", async () => {
    const app = await renderApp({ state: makeState([makeProfile("p1", "Alpha")], "p1") });
    await app.waitForLine("Loaded 0 mod(s) from server.");
    // The bridge's lines from before the frame was shown, then the first tab's own.
    expect(await app.consoleLines()).toEqual([
      "Loading profiles…",
      "Loaded 1 profile(s). Active: Alpha.",
      "SMAPI not detected.",
      "Fetching mod list from server…",
      "Loaded 0 mod(s) from server.",
    ]);
    await app.user.click(screen.getByRole("button", { name: "CLEAR" }));
    expect(screen.getByText("No output yet.")).toBeInTheDocument();
  });

  it.each([
    ["Mod Browser", "📦 Mod Browser"],
    ["Upload Mod", "⬆️ Upload Mod"],
    ["Profiles", "👤 Profiles"],
    ["Config", "🗂️ Config Import / Export"],
    ["SMAPI", "⚙️ SMAPI Status"],
    ["Settings", "🔧 Settings"],
  ])("shows the %s view on its tab", async (tab, heading) => {
    const app = await renderApp();
    await app.openTab(tab);
    expect(screen.getAllByRole("heading", { level: 2 }).map((h) => h.textContent)).toEqual([heading]);
  });

  it("creates the view afresh each time its tab is shown", async () => {
    const app = await renderApp();
    await app.openTab("Settings");
    const field = screen.getByLabelText("Backend URL");
    await app.user.clear(field);
    await app.user.type(field, "http://typed");

    await app.openTab("Profiles");
    await app.openTab("Settings");
    expect(screen.getByLabelText("Backend URL")).toHaveValue("http://localhost:5000");
  });

  it("logs the duck's message", async () => {
    const app = await renderApp({}, userEvent.setup());
    await app.waitForLine("SMAPI not detected.");
    const version = screen.getByText("v0.1.0");
    for (let i = 0; i < 3; i++) fireEvent.click(version);
    const lines = await app.consoleLines();
    expect(lines[lines.length - 1]).toMatch(/🦆/);
  });

  it("marks the SMAPI tab with '!' after a failed detection", async () => {
    await renderApp(new FakeBackend().failNext("detect_smapi", "boom"));
    await waitFor(() => expect(screen.getByTitle("SMAPI not detected")).toHaveTextContent("!"));
  });
});
