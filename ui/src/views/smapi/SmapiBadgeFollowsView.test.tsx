// The SMAPI tab's badge shows the latest detection, including those the SMAPI view makes.
import { screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { SmapiInfo } from "../../state/types";
import { FakeBackend } from "../../test/fakeBackend";
import { renderApp } from "../../test/renderApp";

const LATEST_URL = "https://api.github.com/repos/Pathoschild/SMAPI/releases/latest";
const MISSING: SmapiInfo = { installed: false, version: null, path: null };
const installed = (version: string | null): SmapiInfo => ({ installed: true, version, path: "/Game/StardewModdingAPI" });

async function openSmapi(smapi: SmapiInfo) {
  const backend = new FakeBackend({ smapi }).routeHttp(LATEST_URL, { body: '{"tag_name":"4.1.10"}' });
  const app = await renderApp(backend);
  await waitFor(() => expect(badge()).not.toBeNull());
  await app.openTab("SMAPI");
  await waitFor(() => expect(card().querySelector(".smapi-checking")).toBeNull());
  return app;
}

const smapiTab = () => within(screen.getByRole("navigation")).getByRole("button", { name: /SMAPI/ });
const badge = () => screen.getByRole("navigation").querySelector(".frame-badge");
const card = () => screen.getByRole("region", { name: "SMAPI Detection" });

describe("SMAPI badge", () => {
  it("turns to ✓ with the new version once the view has installed SMAPI", async () => {
    const app = await openSmapi(MISSING);
    expect(badge()).toHaveTextContent("!");
    await app.user.click(within(card()).getByRole("button", { name: "⬇ Install SMAPI 4.1.10 Automatically" }));
    await waitFor(() => expect(badge()).toHaveTextContent("✓"));
    expect(badge()).toHaveAttribute("title", "SMAPI 4.1.10");
    expect(smapiTab()).toHaveTextContent("⚙️ SMAPI✓");
  });

  it.each<[string, SmapiInfo, SmapiInfo, string, string]>([
    ["was removed", installed("4.1.10"), MISSING, "!", "SMAPI not detected"],
    ["was installed outside the app", MISSING, installed("4.2.0"), "✓", "SMAPI 4.2.0"],
    ["no longer names its version", installed("4.0.0"), installed(null), "✓", "SMAPI installed"],
  ])("follows a re-check after SMAPI %s", async (_case, before, after, mark, title) => {
    const app = await openSmapi(before);
    app.backend.smapi = after;
    await app.user.click(within(card()).getByRole("button", { name: "↻ Re-check" }));
    await waitFor(() => expect(badge()).toHaveAttribute("title", title));
    expect(badge()).toHaveTextContent(mark);
  });
});
