// Drives the page the way a player does: finds controls by the texts and labels they show, clicks
// them with the mouse and types with the keyboard. Every wait is on a condition in the page.
import { mkdir } from "node:fs/promises";
import path from "node:path";

import { artifactsDir } from "./app.js";

const WAIT = { polling: 50, timeout: 15_000 };

/**
 * Waits for a button whose text, trimmed, is `text` (inside the first element matching `within`,
 * if given) and returns it. By default the button must also be enabled.
 */
export async function findButton(page, text, { within = null, enabled = true } = {}) {
  try {
    const handle = await page.waitForFunction(
      (scopeSelector, wanted, mustBeEnabled) => {
        const scope = scopeSelector ? document.querySelector(scopeSelector) : document;
        const buttons = scope ? [...scope.querySelectorAll("button")] : [];
        return buttons.find((b) => b.textContent.trim() === wanted && (!mustBeEnabled || !b.disabled)) ?? null;
      },
      WAIT,
      within,
      text,
      enabled,
    );
    return handle.asElement();
  } catch (error) {
    throw new Error(`no ${enabled ? "enabled " : ""}button "${text}"${within ? ` in ${within}` : ""}: ${error.message}`);
  }
}

export async function clickButton(page, text, options) {
  const button = await findButton(page, text, options);
  // Cards out of sight are laid out only once they come into view (content-visibility), so the
  // button is brought into view and given two frames to settle before the click is aimed at it,
  // as a player scrolls to a card before clicking it.
  await button.evaluate((b) => b.scrollIntoView({ block: "center" }));
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
  await button.click();
  return button;
}

/** Waits until the frame is shown (the loading screen has gone). */
export async function waitForFrame(page) {
  await page.waitForSelector("header nav button", WAIT);
}

/** Clicks the tab whose label is `label` and waits until it is the active tab. */
export async function openTab(page, label) {
  await waitForFrame(page);
  const tab = await page.waitForFunction(
    (wanted) => [...document.querySelectorAll("header nav button")].find((b) => b.textContent.includes(wanted)),
    WAIT,
    label,
  );
  await tab.asElement().click();
  await page.waitForFunction(
    (wanted) => document.querySelector('header nav button[aria-current="page"]')?.textContent.includes(wanted),
    WAIT,
    label,
  );
}

/** Waits until `text` is part of the text of the first element matching `selector`. */
export async function waitForText(page, text, selector = "body") {
  try {
    await page.waitForFunction(
      (sel, wanted) => document.querySelector(sel)?.textContent.includes(wanted) ?? false,
      WAIT,
      selector,
      text,
    );
  } catch (error) {
    const shown = await page.evaluate((sel) => document.querySelector(sel)?.textContent ?? "(none)", selector);
    throw new Error(`"${text}" did not appear in ${selector}; it shows: ${shown}\n${error.message}`);
  }
}

/** Empties a text field the way a player does (select all, delete), then types `text`. */
export async function retype(field, text) {
  await field.click({ clickCount: 3 });
  await field.press("Backspace");
  await field.type(text);
}

/** Selector of the card that lists the profile named `name`. */
export const profileCard = (name) => `li.profile-card[aria-label=${JSON.stringify(name)}]`;

/** Opens the console panel if it is hidden. */
export async function openConsole(page) {
  if (!(await page.$('section[aria-label="Console"]'))) await clickButton(page, "► CONSOLE");
  await page.waitForSelector('section[aria-label="Console"]', WAIT);
}

/** Hides the console panel if it is shown, so screenshots show the whole view. */
export async function closeConsole(page) {
  if (await page.$('section[aria-label="Console"]')) await clickButton(page, "▼ CONSOLE");
  await page.waitForFunction(() => !document.querySelector('section[aria-label="Console"]'), { polling: 50, timeout: 15_000 });
}

/** The console's lines without their "[hh:mm:ss] " stamps; fails on a line without a stamp. */
export async function consoleMessages(page) {
  await openConsole(page);
  const lines = await page.$$eval('[data-testid="console-lines"] > div:not(.frame-console-empty)', (rows) =>
    rows.map((row) => row.textContent),
  );
  return lines.map((line) => {
    const stamped = /^\[(\d\d):(\d\d):(\d\d)\] (.*)$/s.exec(line);
    if (!stamped || Number(stamped[1]) > 23 || Number(stamped[2]) > 59 || Number(stamped[3]) > 59)
      throw new Error(`console line without a time stamp: ${line}`);
    return stamped[4];
  });
}

/** Waits until the console holds a line whose message is `message`. */
export async function waitForConsoleMessage(page, message) {
  await openConsole(page);
  await page.waitForFunction(
    (wanted) =>
      [...document.querySelectorAll('[data-testid="console-lines"] > div')].some(
        (row) => row.textContent.replace(/^\[\d\d:\d\d:\d\d\] /, "") === wanted,
      ),
    WAIT,
    message,
  );
}

/** Saves a screenshot of the whole window to e2e/artifacts/<name>.png and returns its path. */
export async function saveScreenshot(page, name) {
  await mkdir(artifactsDir, { recursive: true });
  const file = path.join(artifactsDir, `${name}.png`);
  // Nothing animating mid-transition: the shot shows the settled page.
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  await page.screenshot({ path: file });
  return file;
}
