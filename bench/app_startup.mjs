// Start-up time and memory of the real app, offscreen: for each run, a fresh HOME, the time from
// spawning the process to the page's load event (taken from the page's own clock, so polling
// does not inflate it) and to the first answer of the bridge, and the memory of all the app's
// processes (main process and web-engine helpers) once the page has settled.
//
//   node bench/app_startup.mjs [runs]       (WRENFOLD_APP selects the binary)
import { readdirSync, readFileSync } from "node:fs";

import { startApp } from "../e2e/lib/app.js";

const runs = Number(process.argv[2] ?? 5);
const settleMs = 1500;

/** Sum over the processes of a group of a /proc/<pid>/ field in kB (VmRSS from status, Pss from smaps_rollup). */
function groupMemoryKb(pgid) {
  let rss = 0;
  let pss = 0;
  let processes = 0;
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      if (Number(fields[2]) !== pgid) continue; // pgrp
      rss += Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${entry}/status`, "utf8"))?.[1] ?? 0);
      pss += Number(/Pss:\s+(\d+)/.exec(readFileSync(`/proc/${entry}/smaps_rollup`, "utf8"))?.[1] ?? 0);
      processes += 1;
    } catch {
      // the process ended while we looked
    }
  }
  return { rss, pss, processes };
}

const stats = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return { median: sorted[Math.floor(sorted.length / 2)], min: sorted[0], max: sorted.at(-1) };
};

const samples = [];
for (let i = 0; i < runs; i += 1) {
  const app = await startApp();
  try {
    const timing = await app.page.evaluate(async () => {
      const asked = Date.now();
      await window.__wrenfoldBridge.invoke("load_profiles");
      return { loadEventEnd: performance.timing.loadEventEnd, navigationStart: performance.timing.navigationStart, bridgeAnswered: Date.now(), asked };
    });
    await new Promise((resolve) => setTimeout(resolve, settleMs));
    const memory = groupMemoryKb(app.pid);
    samples.push({
      toNavigationMs: timing.navigationStart - app.startedAt,
      toLoadedMs: timing.loadEventEnd - app.startedAt,
      bridgeRoundTripMs: timing.bridgeAnswered - timing.asked,
      rssMb: memory.rss / 1024,
      pssMb: memory.pss / 1024,
      processes: memory.processes,
    });
  } finally {
    await app.stop();
  }
}

const row = (name, key, unit) => {
  const s = stats(samples.map((sample) => sample[key]));
  console.log(`${name.padEnd(38)} median ${s.median.toFixed(1).padStart(7)} ${unit}   (min ${s.min.toFixed(1)}, max ${s.max.toFixed(1)})`);
};
console.log(`app start-up, ${runs} runs, offscreen, fresh HOME each run`);
row("spawn → page navigation starts", "toNavigationMs", "ms");
row("spawn → page load event", "toLoadedMs", "ms");
row("bridge round trip (load_profiles)", "bridgeRoundTripMs", "ms");
row(`RSS sum of all processes (+${settleMs} ms)`, "rssMb", "MiB");
row("PSS sum of all processes", "pssMb", "MiB");
row("processes", "processes", "");
