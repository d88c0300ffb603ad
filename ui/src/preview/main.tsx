// Development-only entry: the real page over the in-memory FakeBackend, set up from the query
// string so that each screen can be opened directly (e.g. for headless screenshots):
//   ?tab=Profiles      open that tab           ?console=1   open the console
//   ?loading=1         stay on the loading screen
//   ?smapi=none|fail   SMAPI missing, or its detection failing (default: installed)
//   ?lines=N           add N console lines     ?duck=1      click the version label three times
//   ?switching=1       start activating "Expanded Farm" and hold it
//   ?error=1           make the next profile creation fail and try it
//   ?edit=1            start renaming "Vanilla+"   ?empty=1   no profiles at all
//   ?sheet=1           every theme class on one screen instead of the page
//   ?github=403        GitHub refuses the latest-release query (SMAPI tab)
import React from "react";
import { createRoot } from "react-dom/client";
import "@fontsource/press-start-2p";
import "@fontsource/vt323";
import "../theme/index.css";
import { AppRoot } from "../AppRoot";
import { ThemeSheet } from "./ThemeSheet";
import { FakeBackend } from "../test/fakeBackend";
import { makeMod, makeProfile, makeState } from "../test/fixtures";

const query = new URLSearchParams(location.search);
const flag = (name: string) => query.get(name) === "1";

const mods = ["Content Patcher", "Lookup Anything", "Automate", "Better Chests"].map((name) => makeMod(name));
const state = flag("empty")
  ? makeState([])
  : makeState(
      [
        makeProfile("p-vanilla", "Vanilla+", mods.slice(0, 1)),
        makeProfile("p-expanded", "Expanded Farm", mods),
        makeProfile("p-test", "Testing", []),
      ],
      "p-vanilla",
    );
const smapi =
  query.get("smapi") === "none"
    ? { installed: false, version: null, path: null }
    : { installed: true, version: "4.1.10", path: "/Applications/Game/StardewModdingAPI" };

const backend = new FakeBackend({ state, smapi }).install();
if (flag("loading")) backend.hold("load_profiles");
if (query.get("smapi") === "fail") backend.failNext("detect_smapi", "unavailable");
// GitHub's latest SMAPI release, for the SMAPI tab (?github=403 makes it refuse).
const latestRelease = "https://api.github.com/repos/Pathoschild/SMAPI/releases/latest";
if (query.get("github") === "403") backend.routeHttp(latestRelease, { status: 403, statusText: "Forbidden", body: "{}" });
else backend.routeHttp(latestRelease, { body: JSON.stringify({ tag_name: "v4.2.0" }) });

createRoot(document.getElementById("root")!).render(
  <React.StrictMode>{flag("sheet") ? <ThemeSheet /> : <AppRoot />}</React.StrictMode>,
);

const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

function button(text: string, within: ParentNode = document): HTMLButtonElement {
  const found = Array.from(within.querySelectorAll("button")).find((b) => b.textContent?.includes(text));
  if (!found) throw new Error(`no button "${text}"`);
  return found;
}

function card(name: string): HTMLElement {
  return document.querySelector(`li[aria-label="${name}"]`)!;
}

function type(input: HTMLInputElement, text: string) {
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  setter.call(input, text);
  input.dispatchEvent(new Event("input", { bubbles: true }));
}

async function stage() {
  if (flag("loading") || flag("sheet")) return;
  while (!document.querySelector("nav")) await pause(20);
  const tab = query.get("tab");
  if (tab) button(tab, document.querySelector("nav")!).click();
  await pause(50);
  if (flag("console")) button("CONSOLE").click();
  const lines = Number(query.get("lines") ?? 0);
  for (let i = 1; i <= lines; i++) window.dispatchEvent(new CustomEvent("sdv:duck", { detail: `Preview line ${i}` }));
  if (flag("duck")) for (let i = 0; i < 3; i++) (document.querySelector(".frame-version") as HTMLElement).click();
  if (flag("switching")) {
    backend.hold("switch_profile");
    button("Activate", card("Expanded Farm")).click();
  }
  if (flag("error")) {
    backend.failNext("create_profile", "Permission denied (os error 13)");
    type(document.querySelector('input[placeholder="Profile name…"]')!, "Broken");
    await pause(20);
    button("+ Create").click();
  }
  if (flag("edit")) button("Rename", card("Vanilla+")).click();
}

void stage();
