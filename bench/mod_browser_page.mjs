// The Mod Browser with a large catalogue, in the real app offscreen. For 500 and 5,000 entries:
//   - cards: from the listing's arrival (the response's end, by the page's resource timing) to
//     the first frame after the cards are in the page;
//   - scrolling: the longest gap between animation frames while the main area is scrolled down
//     by SCROLL_STEP pixels a frame, SCROLL_FRAMES times (or to its end, if nearer);
// each against the same work for bare rows of plain text built from the same listing in the
// same page, and reported as a ratio (median of the runs). Then a batch of 50 installs of 512 KiB
// mods into a profile (the loopback catalogue sends each in 64 KiB pieces 20 ms apart, as a
// network would), as pairs in a fresh app each: the longest gap between animation frames of the
// idle page over 3 s, then while the batch runs; each pair's ratio, their median, and how many
// downloads the server was sending at once at most. Last, typing a search into a catalogue of
// 50,000 entries: the longest frame while typing against an idle page's, as the median of pairs'
// ratios.
//
//   node bench/mod_browser_page.mjs [runs] [only]   (WRENFOLD_APP selects the binary)
// `only` runs one part: "cards", "typing" or "batch". Needs the app built with the page
// (cmake --preset dev && cmake --build build --target wrenfold) and e2e/'s packages (npm ci).
import { mkdir, writeFile } from "node:fs/promises";

import { makeTempDir, startApp } from "../e2e/lib/app.js";
import { randomBytes } from "node:crypto";

import { startCatalogueServer } from "../e2e/lib/catalogue-server.js";
import { dataDir, stateFile } from "../e2e/lib/home.js";
import { makeZip } from "../e2e/lib/zip.js";

const runs = Number(process.argv[2] ?? 3);
const only = process.argv[3] ?? null;
const part = (name) => only === null || only === name;
const SIZES = [500, 5000];
const SCROLL_STEP = 400;
const SCROLL_FRAMES = 60;

function entries(count) {
  return Array.from({ length: count }, (_, i) => ({
    name: `Benchmark Mod ${i + 1} ${"with a longer name ".repeat(i % 3)}`.trim(),
    version: `${1 + (i % 7)}.${i % 13}.${i % 5}`,
    hash: (i.toString(16) + "f".repeat(64)).slice(0, 64),
    fileName: `Mod${i + 1}.zip`,
    size: 1000 + i * 937,
  }));
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

/**
 * In the page: leave the tab and come back, so a fresh view mounts its cards from a new listing,
 * and time it from the listing response's end to the frame after the cards.
 */
async function timeCards(page, listUrl) {
  return page.evaluate(async (url) => {
    const afterNextFrame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    const tab = (label) => [...document.querySelectorAll("header nav button")].find((b) => b.textContent.includes(label));
    tab("Upload Mod").click();
    while (document.querySelector(".mod-browser")) await afterNextFrame();
    performance.clearResourceTimings();
    const committed = new Promise((resolve) => {
      const observer = new MutationObserver(() => {
        if (document.querySelector(".mod-browser-loading") || !document.querySelector(".sdv-mod-card")) return;
        observer.disconnect();
        resolve();
      });
      observer.observe(document.body, { childList: true, subtree: true });
    });
    tab("Mod Browser").click();
    await committed;
    await afterNextFrame();
    const end = performance.now();
    // The view's first request asks for a page (`?limit=`); an older server answers it whole. Only
    // the listing itself counts, not a resolve or a download under the same path.
    const listing = (e) => e.name === url || e.name.startsWith(`${url}?`);
    const arrival = performance.getEntriesByType("resource").filter(listing).at(-1).responseEnd;
    return end - arrival;
  }, listUrl);
}

/** In the page: the same listing as bare rows of plain text in a scrolling box over the window. */
async function timeBareRows(page, listUrl) {
  return page.evaluate(async (url) => {
    const afterNextFrame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    document.getElementById("bench-rows")?.remove();
    const response = await fetch(url);
    const text = await response.text();
    const start = performance.now();
    const box = document.createElement("div");
    box.id = "bench-rows";
    box.style.cssText = "position:fixed;inset:0;overflow-y:auto;background:#3a7a3a;z-index:100";
    for (const entry of JSON.parse(text)) {
      const row = document.createElement("div");
      row.textContent = `${entry.name} v${entry.version}`;
      box.appendChild(row);
    }
    document.body.appendChild(box);
    await afterNextFrame();
    return performance.now() - start;
  }, listUrl);
}

/** In the page: scroll `selector` down a step per frame; the longest frame gap in ms. */
async function longestScrollFrame(page, selector) {
  return page.evaluate(
    async (sel, step, frames) => {
      const box = document.querySelector(sel);
      box.scrollTop = 0;
      await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
      let last = performance.now();
      let longest = 0;
      for (let frame = 0; frame < frames && box.scrollTop + box.clientHeight < box.scrollHeight - 1; frame += 1) {
        box.scrollTop += step;
        await new Promise((resolve) => requestAnimationFrame(resolve));
        const now = performance.now();
        longest = Math.max(longest, now - last);
        last = now;
      }
      return longest;
    },
    selector,
    SCROLL_STEP,
    SCROLL_FRAMES,
  );
}

const results = [];
for (const count of part("cards") ? SIZES : []) {
  const catalogue = await startCatalogueServer({ entries: entries(count) });
  const listUrl = `${catalogue.base}/api/mods`;
  const samples = { cards: [], rows: [], scrollCards: [], scrollRows: [] };
  try {
    for (let run = 0; run < runs; run += 1) {
      const home = await makeTempDir("wrenfold-bench-home-");
      await mkdir(dataDir(home), { recursive: true });
      const state = { active_profile_id: null, profiles: [], backend_url: catalogue.base };
      await writeFile(stateFile(home), JSON.stringify(state, null, 2));
      const app = await startApp({ home, removeHome: true });
      try {
        const { page } = app;
        await page.waitForFunction((n) => document.querySelectorAll(".sdv-mod-card").length > 0 || n === 0, {}, count);
        samples.cards.push(await timeCards(page, listUrl));
        samples.scrollCards.push(await longestScrollFrame(page, ".frame-main"));
        samples.rows.push(await timeBareRows(page, listUrl));
        samples.scrollRows.push(await longestScrollFrame(page, "#bench-rows"));
      } finally {
        await app.stop();
      }
    }
  } finally {
    await catalogue.close();
  }
  const row = {
    entries: count,
    cardsMs: median(samples.cards),
    bareRowsMs: median(samples.rows),
    cardsRatio: median(samples.cards) / median(samples.rows),
    scrollLongestFrameMs: median(samples.scrollCards),
    bareScrollLongestFrameMs: median(samples.scrollRows),
    scrollRatio: median(samples.scrollCards) / median(samples.scrollRows),
  };
  results.push(row);
  console.log(JSON.stringify(row));
}

/** In the page: the longest gap between animation frames until `done()` holds (or for `ms`). */
const LONGEST_FRAME_SOURCE = `async (until, ms) => {
  const started = performance.now();
  let last = started;
  let longest = 0;
  const finished = () => (until ? until() : performance.now() - started >= ms);
  while (!finished()) {
    await new Promise((resolve) => requestAnimationFrame(resolve));
    const now = performance.now();
    longest = Math.max(longest, now - last);
    last = now;
  }
  return { longest, ms: performance.now() - started };
}`;

/** One (idle, batch) pair in a fresh app whose profile holds none of the catalogue's 50 mods. */
async function batchOf50(catalogue) {
  const home = await makeTempDir("wrenfold-bench-home-");
  await mkdir(dataDir(home), { recursive: true });
  const id = "0d6f3c2a-5b4e-4a1f-9c8d-7e6f5a4b3c2d";
  const state = { active_profile_id: id, profiles: [{ id, name: "Bench", mods: [] }], backend_url: catalogue.base };
  await writeFile(stateFile(home), JSON.stringify(state, null, 2));
  const app = await startApp({ home, removeHome: true });
  try {
    const { page } = app;
    await page.waitForFunction(() => document.querySelectorAll(".sdv-mod-card").length === 50);
    await page.$$eval(".sdv-mod-card input[type=checkbox]", (boxes) => boxes.forEach((b) => b.click()));
    // The ticks are drawn first: the idle page is measured once nothing is left to draw.
    await page.waitForFunction(() => document.querySelectorAll(".sdv-mod-card input:checked").length === 50);
    await new Promise((resolve) => setTimeout(resolve, 500));
    const idle = await page.evaluate(`(${LONGEST_FRAME_SOURCE})(null, 3000)`);
    const busy = await page.evaluate(`(async () => {
      const button = [...document.querySelectorAll("button")].find((b) => b.textContent.startsWith("⬇ Install Selected"));
      button.click();
      return (${LONGEST_FRAME_SOURCE})(() => document.querySelectorAll(".sdv-mod-card.sdv-mod-installed").length === 50, 0);
    })()`);
    return { idle: idle.longest, batch: busy.longest, ratio: busy.longest / idle.longest, batchMs: busy.ms };
  } finally {
    await app.stop();
  }
}

/** `pairs` batches of 50 installs of 512 KiB mods, each against its own idle page. */
async function batchesOf50(pairs) {
  // The loopback catalogue counts the file bodies it sends at one time.
  const catalogue = await startCatalogueServer({ pieceDelayMs: 20 });
  const samples = [];
  try {
    for (let i = 1; i <= 50; i += 1) {
      const zip = makeZip({ [`Batch${i}/manifest.json`]: "{}", [`Batch${i}/data.bin`]: randomBytes(512 * 1024) });
      const form = new FormData();
      form.append("file", new Blob([zip]), `Batch${i}.zip`);
      form.append("name", `Batch Mod ${i}`);
      form.append("version", "1.0");
      await fetch(`${catalogue.base}/api/mods`, { method: "POST", body: form });
    }
    for (let pair = 0; pair < pairs; pair += 1) {
      const sample = await batchOf50(catalogue);
      samples.push(sample);
      console.log(JSON.stringify({ batchPair: pair + 1, ...sample }));
    }
  } finally {
    await catalogue.close();
  }
  return {
    pairs: samples,
    batchMs: median(samples.map((s) => s.batchMs)),
    ratioMedianOfPairs: median(samples.map((s) => s.ratio)),
    downloadsAtOnce: catalogue.downloads.most,
  };
}

/**
 * Typing a search into a catalogue of 50,000 entries, a key every 80 ms as a quick typist does: the
 * longest gap between animation frames from the first key until the count shows the result,
 * against an idle page's longest gap over the same time, as pairs (idle first, then typing).
 */
async function typingIn50000(pairs) {
  const count = 50_000;
  const catalogue = await startCatalogueServer({ entries: entries(count) });
  const home = await makeTempDir("wrenfold-bench-home-");
  await mkdir(dataDir(home), { recursive: true });
  await writeFile(stateFile(home), JSON.stringify({ active_profile_id: null, profiles: [], backend_url: catalogue.base }));
  const app = await startApp({ home, removeHome: true });
  const samples = [];
  try {
    const { page } = app;
    await page.waitForFunction(() => document.querySelectorAll(".sdv-mod-card").length > 0, { timeout: 120_000 });
    const field = await page.waitForSelector('input[aria-label="Search mods"]');
    for (let pair = 0; pair < pairs; pair += 1) {
      const query = `Benchmark Mod ${4000 + pair * 111}`;
      await field.click({ clickCount: 3 });
      await field.press("Backspace");
      await page.waitForFunction((n) => document.querySelector(".mod-search-count")?.textContent === `${n} mods`, {}, count.toLocaleString("en-US"));
      const idle = await page.evaluate(`(${LONGEST_FRAME_SOURCE})(null, 2000)`);
      // Started, not awaited: it watches the frames while the keys go in.
      await page.evaluate(`window.__typed = false; window.__typing = (${LONGEST_FRAME_SOURCE})(() => window.__typed === true, 0); undefined`);
      await field.type(query, { delay: 80 });
      await page.waitForFunction(() => / of /.test(document.querySelector(".mod-search-count")?.textContent ?? ""));
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
      const typing = await page.evaluate("window.__typed = true; window.__typing");
      samples.push({ idle: idle.longest, typing: typing.longest, ratio: typing.longest / idle.longest });
    }
  } finally {
    await app.stop();
    await catalogue.close();
  }
  return {
    entries: count,
    typingLongestFrameMs: median(samples.map((s) => s.typing)),
    idleLongestFrameMs: median(samples.map((s) => s.idle)),
    ratioMedianOfPairs: median(samples.map((s) => s.ratio)),
  };
}

const typing = part("typing") ? await typingIn50000(Math.max(runs, 3)) : null;
if (typing) console.log(JSON.stringify(typing));

const batch = part("batch") ? await batchesOf50(Math.max(runs, 3)) : null;
if (batch) console.log(JSON.stringify({ ...batch, pairs: undefined }));

if (results.length > 0) console.log(`\nMod Browser, median of ${runs} run(s) (ratio = Mod Browser ÷ bare rows of text):`);
for (const r of results) {
  console.log(
    `${String(r.entries).padStart(5)} entries: cards on screen ${r.cardsMs.toFixed(0)} ms (x${r.cardsRatio.toFixed(1)}), ` +
      `longest frame while scrolling ${r.scrollLongestFrameMs.toFixed(0)} ms (x${r.scrollRatio.toFixed(1)})`,
  );
}
if (typing)
  console.log(
    `typing a search in ${typing.entries} entries: longest frame ${typing.typingLongestFrameMs.toFixed(0)} ms ` +
      `(idle page: ${typing.idleLongestFrameMs.toFixed(0)} ms; median of the pairs' ratios x${typing.ratioMedianOfPairs.toFixed(1)})`,
  );
if (batch) {
  const each = batch.pairs.map((p) => `${p.batch.toFixed(0)}/${p.idle.toFixed(0)} ms x${p.ratio.toFixed(1)}`).join(", ");
  console.log(
    `batch of 50: ${(batch.batchMs / 1000).toFixed(1)} s, longest frame against the idle page's, per pair: ${each}; ` +
      `median of the pairs' ratios x${batch.ratioMedianOfPairs.toFixed(1)}, ${batch.downloadsAtOnce} downloads at once at most`,
  );
}
