import { describe, expect, it } from "vitest";
import { zipArchive, zipFile, type ZipSource } from "../../../test/zipArchive";
import { manifestFields } from "./manifestFields";
import { MAX_MANIFEST_BYTES, readModManifest } from "./readModManifest";

const CROPS = '{ "Name": "Better Crops", "Author": "someone", "Version": "1.2.0", "UniqueID": "x.crops" }';
const OTHER = '{ "Name": "Other Mod", "Version": "9.9.9" }';
const CODE: ZipSource = { name: "BetterCrops/BetterCrops.dll", content: "MZ".padEnd(4000, "\0"), deflate: true };
const CROPS_FIELDS = { name: "Better Crops", version: "1.2.0" };

describe("readModManifest", () => {
  it.each<[string, ZipSource[], unknown]>([
    ["stored at the top", [{ name: "manifest.json", content: CROPS }], CROPS_FIELDS],
    ["deflated at the top", [CODE, { name: "manifest.json", content: CROPS, deflate: true }], CROPS_FIELDS],
    ["stored one folder deep", [CODE, { name: "BetterCrops/manifest.json", content: CROPS }], CROPS_FIELDS],
    ["deflated one folder deep", [{ name: "BetterCrops/manifest.json", content: CROPS, deflate: true }, CODE], CROPS_FIELDS],
    ["stored under a Windows-style name", [{ name: "BetterCrops\\manifest.json", content: CROPS }], CROPS_FIELDS],
    [
      "at the top and one folder deep: the top one",
      [{ name: "Other/manifest.json", content: OTHER }, { name: "manifest.json", content: CROPS, deflate: true }],
      CROPS_FIELDS,
    ],
    ["without any manifest", [CODE, { name: "BetterCrops/README.txt", content: "read me" }], null],
    ["only two folders deep", [{ name: "Pack/BetterCrops/manifest.json", content: CROPS }], null],
    [
      "one folder deep in two folders: no one name",
      [{ name: "BetterCrops/manifest.json", content: CROPS }, { name: "Other/manifest.json", content: OTHER }],
      null,
    ],
    ["only in the macOS resource folder", [{ name: "__MACOSX/manifest.json", content: CROPS }], null],
    ["that is not JSON", [{ name: "manifest.json", content: "<xml/>", deflate: true }], null],
    ["larger than the cap", [{ name: "manifest.json", content: `${CROPS}${" ".repeat(MAX_MANIFEST_BYTES)}`, deflate: true }], null],
  ])("a ZIP archive with a manifest %s", async (_case, sources, fields) => {
    expect(await readModManifest(await zipFile("mod.zip", sources))).toEqual(fields);
  });

  /** Changes the bytes of a good archive holding one deflated manifest. */
  async function damaged(change: (bytes: Uint8Array, dataStart: number) => Uint8Array): Promise<File> {
    const long = JSON.stringify({ Name: "Better Crops", Version: "1.2.0", Description: "Crops grow. ".repeat(40) });
    const bytes = await zipArchive([{ name: "manifest.json", content: long, deflate: true }]);
    const dataStart = 30 + "manifest.json".length;
    return new File([change(bytes.slice(), dataStart) as BlobPart], "mod.zip");
  }

  it.each<[string, (bytes: Uint8Array, dataStart: number) => Uint8Array]>([
    ["deflated data with altered bytes", (b, at) => (b.fill(0x5a, at + 2, at + 12), b)],
    ["a cut-off end", (b) => b.subarray(0, b.length - 30)],
    ["a directory that points past its own end", (b) => (b.fill(0x7f, b.length - 6, b.length - 2), b)],
    ["a local header that is not one", (b) => (b.fill(0, 0, 4), b)],
  ])("an archive with %s gives null", async (_case, change) => {
    // The undamaged archive reads, so null comes from the damage alone.
    expect(await readModManifest(await damaged((b) => b))).not.toBeNull();
    expect(await readModManifest(await damaged(change))).toBeNull();
  });

  it.each([
    ["a DLL", new Uint8Array(5000).fill(0x4d)],
    ["an empty file", new Uint8Array(0)],
    ["a file shorter than an end record", new Uint8Array([0x50, 0x4b, 0x05, 0x06])],
  ])("%s that is not a ZIP archive gives null", async (_case, bytes) => {
    expect(await readModManifest(new File([bytes as BlobPart], "Mod.dll"))).toBeNull();
  });
});

describe("manifestFields", () => {
  it.each([
    ['{"Name":" Crops ","Version":"1.0"}', { name: "Crops", version: "1.0" }],
    ['{"name":"Crops","version":"2"}', { name: "Crops", version: "2" }],
    ['{"Name":"Crops"}', { name: "Crops", version: null }],
    ['{"Version":"3.1"}', { name: null, version: "3.1" }],
    // Written for a lenient reader: comments, and commas before a closing bracket.
    ['{\n  // the mod\n  "Name": "Crops // not a comment",\n  /* soon */ "Version": "1.0",\n  "Dependencies": [1,],\n}', { name: "Crops // not a comment", version: "1.0" }],
    ['{"Name":"","Version":"   "}', null],
    ['{"Name":42,"Version":{"MajorVersion":1}}', null],
    ['["Name","Version"]', null],
    ["not json", null],
  ])("%j gives %j", (text, fields) => {
    expect(manifestFields(text)).toEqual(fields);
  });

  it("reads a manifest that starts with a byte order mark", async () => {
    const withBom = new Uint8Array([0xef, 0xbb, 0xbf, ...new TextEncoder().encode(CROPS)]);
    expect(await readModManifest(await zipFile("mod.zip", [{ name: "manifest.json", content: withBom }]))).toEqual(CROPS_FIELDS);
  });
});
