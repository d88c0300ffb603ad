import { describe, expect, it } from "vitest";
import { readCatalogueEntries, unreadableEntriesLine } from "./readEntries";

const GOOD = { name: "A", version: "1", hash: "h", fileName: "a.zip", size: 3 };

describe("readCatalogueEntries", () => {
  it.each([
    ["a missing name", { ...GOOD, name: undefined }],
    ["a numeric version", { ...GOOD, version: 1 }],
    ["a null hash", { ...GOOD, hash: null }],
    ["a missing fileName", { name: "A", version: "1", hash: "h", size: 3 }],
    ["a text size", { ...GOOD, size: "3" }],
    ["an array", [GOOD]],
    ["null", null],
    ["a number", 7],
    ["a text", "A"],
  ])("leaves out an item with %s", (_case, item) => {
    expect(readCatalogueEntries([GOOD, item, GOOD])).toEqual({ entries: [GOOD, GOOD], unreadable: 1 });
  });

  it("keeps the server's order and only the members the page reads", () => {
    const second = { ...GOOD, name: "B", hash: "h2", extra: { deep: true } };
    expect(readCatalogueEntries([second, GOOD]).entries).toEqual([{ ...GOOD, name: "B", hash: "h2" }, GOOD]);
  });

  it.each([
    [1, "⚠️ 1 catalogue entry could not be read and is not shown."],
    [2, "⚠️ 2 catalogue entries could not be read and are not shown."],
    [40, "⚠️ 40 catalogue entries could not be read and are not shown."],
  ])("words the console line for %i", (count, line) => {
    expect(unreadableEntriesLine(count)).toBe(line);
  });

  it.each([
    ["an older server's entry, without manifest members", {}, {}],
    [
      "every manifest member",
      {
        uploadedAt: "2024-05-01T10:00:00Z",
        uniqueId: "Pat.BetterCrops",
        author: "Pat",
        description: "Bigger crops.",
        dependencies: [
          { uniqueId: "Pat.Core", minVersion: "1.2", required: true },
          { uniqueId: "Pat.Extras", required: false },
        ],
      },
      {
        uploadedAt: "2024-05-01T10:00:00Z",
        uniqueId: "Pat.BetterCrops",
        author: "Pat",
        description: "Bigger crops.",
        dependencies: [
          { uniqueId: "Pat.Core", minVersion: "1.2", required: true },
          { uniqueId: "Pat.Extras", required: false },
        ],
      },
    ],
    ["empty fields of an unreadable manifest", { uniqueId: "", author: " ", description: "" }, {}],
    ["members of the wrong type", { uniqueId: 7, author: null, dependencies: "Pat.Core", uploadedAt: 1 }, {}],
    [
      "a dependency without required, which is then required",
      { dependencies: [{ uniqueId: "Pat.Core" }] },
      { dependencies: [{ uniqueId: "Pat.Core", required: true }] },
    ],
    [
      "unreadable dependencies, left out one by one",
      { dependencies: [null, { minVersion: "1" }, { uniqueId: "" }, { uniqueId: "A", minVersion: 2, required: "no" }] },
      { dependencies: [{ uniqueId: "A", required: true }] },
    ],
  ])("reads %s", (_case, members, read) => {
    expect(readCatalogueEntries([{ ...GOOD, ...members }])).toEqual({ entries: [{ ...GOOD, ...read }], unreadable: 0 });
  });
});
