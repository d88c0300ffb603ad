// Text contrast, computed from the theme's own custom properties and rules: WCAG 2 relative
// luminance of sRGB colours, and the ratio (L1 + 0.05) / (L2 + 0.05) that AA asks to be 4.5:1 for
// text of this size. Muted text never sits on the grass itself, which is too light under it: a
// plate (class sdv-plate) goes behind it.
import { render, screen } from "@testing-library/react";
import { beforeAll, describe, expect, it } from "vitest";
import { LoadingScreen } from "../frame/LoadingScreen";

// Vitest hands stylesheets to tests empty, so they are read from disk. The page's compiler settings
// carry no Node typings: the one Node call is described by hand, its module loaded by a name the
// compiler does not resolve.
interface NodeFs {
  readFileSync(path: URL, encoding: "utf8"): string;
}

async function readStylesheets<T extends Record<string, string>>(paths: T): Promise<{ [K in keyof T]: string }> {
  const fs = (await import(/* @vite-ignore */ `node:${"fs"}`)) as NodeFs;
  const read = Object.entries(paths).map(([key, path]) => [key, fs.readFileSync(new URL(path, import.meta.url), "utf8")]);
  return Object.fromEntries(read) as { [K in keyof T]: string };
}

let baseCss = "";
let frameCss = "";
let modsCss = "";
let profilesCss = "";
let PALETTE = new Map<string, string>();

beforeAll(async () => {
  ({ baseCss, frameCss, modsCss, profilesCss } = await readStylesheets({
    baseCss: "./base.css",
    frameCss: "../frame/frame.css",
    modsCss: "../views/mods/mods.css",
    profilesCss: "../views/profiles/profiles.css",
  }));
  PALETTE = customProperties(baseCss);
});

const AA_TEXT = 4.5;

function customProperties(css: string): Map<string, string> {
  return new Map([...css.matchAll(/(--color-[\w-]+):\s*(#[0-9a-fA-F]{6})\s*;/g)].map((m) => [m[1]!, m[2]!]));
}


/** The colour a declaration of `selector`'s rule gives `property`, its var() resolved from the palette. */
function declared(css: string, selector: string, property: string): string {
  const escaped = selector.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
  const rule = new RegExp(`(?:^|\\})\\s*${escaped}\\s*\\{([^}]*)\\}`, "m").exec(css);
  if (!rule) throw new Error(`no rule for ${selector}`);
  const value = new RegExp(`(?:^|[;\\s])${property}:\\s*([^;]+);`).exec(rule[1]!)?.[1]?.trim();
  if (!value) throw new Error(`${selector} declares no ${property}`);
  return colour(value);
}

function colour(value: string): string {
  const variable = /^var\((--[\w-]+)\)$/.exec(value)?.[1];
  const hex = variable ? PALETTE.get(variable) : value;
  if (!hex || !/^#[0-9a-fA-F]{6}$/.test(hex)) throw new Error(`not a palette colour: ${value}`);
  return hex;
}

function luminance(hex: string): number {
  const [r, g, b] = [1, 3, 5].map((at) => {
    const c = parseInt(hex.slice(at, at + 2), 16) / 255;
    return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r! + 0.7152 * g! + 0.0722 * b!;
}

function contrastRatio(a: string, b: string): number {
  const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (light! + 0.05) / (dark! + 0.05);
}

describe("contrast ratio", () => {
  it.each([
    ["#000000", "#ffffff", 21],
    ["#ffffff", "#ffffff", 1],
    ["#777777", "#ffffff", 4.48],
  ])("%s on %s is %f:1", (a, b, ratio) => {
    expect(contrastRatio(a, b)).toBeCloseTo(ratio, 2);
  });
});

describe("muted text on the checkered background", () => {
  it("would be too faint on the grass itself, which is why it gets a plate", () => {
    for (const square of ["--color-sdv-grass", "--color-sdv-grass-dark"])
      expect(contrastRatio(PALETTE.get("--color-sdv-muted")!, PALETTE.get(square)!)).toBeLessThan(AA_TEXT);
  });

  it.each([
    ["the Mod Browser's loading line", () => declared(modsCss, ".mod-browser-loading", "color")],
    ["the loading screen's line", () => declared(frameCss, ".frame-loading-text", "color")],
  ])("%s reads at 4.5:1 or better on its plate", (_what, text) => {
    expect(contrastRatio(text(), declared(baseCss, ".sdv-plate", "background"))).toBeGreaterThanOrEqual(AA_TEXT);
  });

  it("the loading screen puts its line on a plate", () => {
    render(<LoadingScreen />);
    expect(screen.getByText("Loading…")).toHaveClass("sdv-plate");
  });
});

describe("muted and normal text on the wood", () => {
  it.each([
    ["muted on a card", "--color-sdv-muted", "--color-sdv-wood"],
    ["muted on a mod card under the pointer", "--color-sdv-muted", "--color-sdv-wood-light"],
    ["muted in a field, a menu or the Mods folder list", "--color-sdv-muted", "--color-sdv-well"],
    ["text on a card", "--color-sdv-text", "--color-sdv-wood"],
    ["gold names on a card", "--color-sdv-gold", "--color-sdv-wood"],
  ])("%s reads at 4.5:1 or better", (_what, text, background) => {
    expect(contrastRatio(PALETTE.get(text)!, PALETTE.get(background)!)).toBeGreaterThanOrEqual(AA_TEXT);
  });

  it("the Mods folder list is drawn on the well", () => {
    expect(declared(profilesCss, ".profile-contents", "background")).toBe(PALETTE.get("--color-sdv-well"));
  });
});
