import { describe, expect, it } from "vitest";
import { CatalogueClient, LISTING_TIMEOUT_MS, MAX_STREAM_PROGRESS, type FetchFn } from "./CatalogueClient";
import { listingTimedOut, ModNotFoundError, NOT_A_LISTING, NOT_AN_ENTRY } from "./errors";

const BASE = "http://127.0.0.1:5000";
const HASH = "3f2a9c0d81be4e7f9a6c5b4d3e2f1a0b9c8d7e6f5a4b3c2d1e0f9a8b7c6d5e4f";
const ENTRY = { name: "Better Crops", version: "1.2.0", hash: HASH, fileName: "BetterCrops.zip", size: 2048 };

interface Recorded {
  url: string;
  init?: RequestInit;
}

/** A fetch that answers with `answer` and keeps every request it was given. */
function fakeFetch(answer: Response | (() => Response | Promise<Response>) | Error) {
  const calls: Recorded[] = [];
  const fetchFn: FetchFn = async (url, init) => {
    calls.push({ url, init });
    if (answer instanceof Error) throw answer;
    return typeof answer === "function" ? answer() : answer;
  };
  return { calls, fetchFn };
}

function reply(status: number, body: BodyInit | null = null, statusText = "", headers: HeadersInit = {}) {
  return new Response(body, { status, statusText, headers });
}

function json(status: number, value: unknown, statusText = "") {
  return reply(status, JSON.stringify(value), statusText, { "Content-Type": "application/json" });
}

/** A body delivered in the given chunks, with the given Content-Length header (or none). */
function streamed(chunks: number[], contentLength: string | null) {
  let next = 0;
  const body = new ReadableStream<Uint8Array>({
    pull(controller) {
      const size = chunks[next];
      if (size === undefined) return controller.close();
      controller.enqueue(new Uint8Array(size).fill(next + 1));
      next += 1;
    },
  });
  return new Response(body, { status: 200, headers: contentLength === null ? {} : { "Content-Length": contentLength } });
}

async function failureOf(promise: Promise<unknown>): Promise<unknown> {
  try {
    await promise;
  } catch (error) {
    return error;
  }
  throw new Error("expected a failure");
}

describe("CatalogueClient addresses", () => {
  it.each([
    [BASE, `${BASE}/api/mods`],
    [`${BASE}/`, `${BASE}/api/mods`],
    [`${BASE}//`, `${BASE}//api/mods`],
    ["http://catalogue.lan/mods/", "http://catalogue.lan/mods/api/mods"],
  ])("base %s lists at %s and builds download addresses under it", async (base, listUrl) => {
    const { calls, fetchFn } = fakeFetch(json(200, []));
    const client = new CatalogueClient(base, fetchFn);
    await client.listMods();
    expect(calls).toEqual([{ url: listUrl, init: { signal: expect.any(AbortSignal) } }]);
    expect(client.getDownloadUrl(HASH)).toBe(`${listUrl}/${HASH}`);
  });

  it("puts the hash into the address as it is, without escaping and without a request", () => {
    const { calls, fetchFn } = fakeFetch(new Error("no request expected"));
    expect(new CatalogueClient(BASE, fetchFn).getDownloadUrl("a b/../c?d")).toBe(`${BASE}/api/mods/a b/../c?d`);
    expect(calls).toEqual([]);
  });
});

describe("CatalogueClient.listMods", () => {
  it.each([200, 203, 299])("returns the list unchanged and unchecked for status %i", async (status) => {
    const listing = [ENTRY, { name: 5 }, null, "junk"];
    const { fetchFn } = fakeFetch(json(status, listing));
    expect(await new CatalogueClient(BASE, fetchFn).listMods()).toEqual(listing);
  });

  it.each([
    [500, "Internal Server Error", "Failed to list mods: Internal Server Error"],
    [404, "Not Found", "Failed to list mods: Not Found"],
    [502, "", "Failed to list mods: "],
    [304, "Not Modified", "Failed to list mods: Not Modified"],
  ])("status %i (%j) fails with %j", async (status, statusText, message) => {
    const { fetchFn } = fakeFetch(reply(status, null, statusText));
    const error = await failureOf(new CatalogueClient(BASE, fetchFn).listMods());
    expect(error).toBeInstanceOf(Error);
    expect((error as Error).message).toBe(message);
  });

  it.each([{ mods: [] }, null, 42, "mods"])("a JSON body that is not a list (%j) is a failed listing", async (body) => {
    const { fetchFn } = fakeFetch(json(200, body));
    expect(await failureOf(new CatalogueClient(BASE, fetchFn).listMods())).toEqual(new Error(NOT_A_LISTING));
  });

  it("passes on the web view's own failures unchanged", async () => {
    const refused = new TypeError("Failed to fetch");
    expect(await failureOf(new CatalogueClient(BASE, fakeFetch(refused).fetchFn).listMods())).toBe(refused);

    const notJson = await failureOf(new CatalogueClient(BASE, fakeFetch(reply(200, "<html>")).fetchFn).listMods());
    expect(notJson).toBeInstanceOf(SyntaxError);
  });
});

describe("CatalogueClient.listMods timeout", () => {
  /** A body that sends the opening bracket and then nothing more. */
  const endlessBody = () =>
    new Response(
      new ReadableStream<Uint8Array>({
        start(controller) {
          controller.enqueue(new TextEncoder().encode("["));
        },
      }),
      { status: 200, statusText: "OK" },
    );

  it("says in whole seconds how long it waited", () => {
    expect(listingTimedOut(LISTING_TIMEOUT_MS)).toBe("The catalogue did not answer within 30 seconds.");
    expect(listingTimedOut(1000)).toBe("The catalogue did not answer within 1 second.");
  });

  it.each([
    ["no answer at all", () => new Promise<Response>(() => {})],
    ["a status line whose body never ends", () => Promise.resolve(endlessBody())],
  ])("fails after the timeout on %s and aborts the request", async (_case, answer) => {
    const signals: AbortSignal[] = [];
    const fetchFn: FetchFn = (_url, init) => {
      if (init?.signal) signals.push(init.signal);
      return answer();
    };
    const client = new CatalogueClient(BASE, fetchFn, { listingTimeoutMs: 40 });
    expect(await failureOf(client.listMods())).toEqual(new Error(listingTimedOut(40)));
    expect(signals.map((s) => s.aborted)).toEqual([true]);
  });

  it("a slow answer that is whole before the timeout is the listing", async () => {
    const slow: FetchFn = () => new Promise((resolve) => setTimeout(() => resolve(json(200, [ENTRY])), 20));
    expect(await new CatalogueClient(BASE, slow, { listingTimeoutMs: 500 }).listMods()).toEqual([ENTRY]);
  });
});

describe("CatalogueClient.downloadMod", () => {
  it.each([
    ["300 bytes in three chunks", [100, 100, 100], "300", [33, 67, MAX_STREAM_PROGRESS]],
    ["a half rounds up", [1, 199], "200", [1, MAX_STREAM_PROGRESS]],
    ["just under a half rounds down", [4, 996], "1000", [0, MAX_STREAM_PROGRESS]],
    ["one chunk", [10], "10", [MAX_STREAM_PROGRESS]],
  ])("%s: progress %j", async (_case, chunks, length, expected) => {
    const progress: number[] = [];
    const client = new CatalogueClient(BASE, fakeFetch(streamed(chunks, length)).fetchFn);
    const bytes = await client.downloadMod(HASH, (pct) => progress.push(pct));
    expect(progress).toEqual(expected);
    expect(bytes.length).toBe(chunks.reduce((a, b) => a + b, 0));
    // Chunks land one after another: chunk k is filled with k + 1.
    expect(bytes[0]).toBe(1);
    expect(bytes[bytes.length - 1]).toBe(chunks.length);
  });

  it.each([
    ["no Content-Length", null],
    ["Content-Length 0", "0"],
    ["a Content-Length that is not a decimal integer", "12abc"],
    ["a hexadecimal Content-Length", "0x10"],
  ])("with %s reports no progress and returns the whole body", async (_case, length) => {
    const progress: number[] = [];
    const client = new CatalogueClient(BASE, fakeFetch(streamed([7, 9], length)).fetchFn);
    const bytes = await client.downloadMod(HASH, (pct) => progress.push(pct));
    expect(progress).toEqual([]);
    expect(Array.from(bytes)).toEqual([...Array<number>(7).fill(1), ...Array<number>(9).fill(2)]);
  });

  it("a body shorter than announced returns what arrived", async () => {
    const client = new CatalogueClient(BASE, fakeFetch(streamed([30], "100")).fetchFn);
    expect((await client.downloadMod(HASH)).length).toBe(30);
  });

  it("a body longer than announced fails", async () => {
    const progress: number[] = [];
    const client = new CatalogueClient(BASE, fakeFetch(streamed([60, 60], "100")).fetchFn);
    const error = await failureOf(client.downloadMod(HASH, (pct) => progress.push(pct)));
    expect((error as Error).message).toBe("Download failed: the server sent more than the announced 100 bytes");
    expect(progress).toEqual([60]);
  });

  it.each([
    [HASH, "Mod not found on server (hash: 3f2a9c0d81be…)"],
    ["abc", "Mod not found on server (hash: abc…)"],
    ["123456789012", "Mod not found on server (hash: 123456789012…)"],
  ])("404 for %s raises ModNotFoundError %j", async (hash, message) => {
    const { calls, fetchFn } = fakeFetch(reply(404, "gone", "Not Found"));
    const error = await failureOf(new CatalogueClient(BASE, fetchFn).downloadMod(hash));
    expect(error).toBeInstanceOf(ModNotFoundError);
    expect(error).toMatchObject({ name: "ModNotFoundError", message, hash });
    expect(calls.map((c) => c.url)).toEqual([`${BASE}/api/mods/${hash}`]);
  });

  it.each([
    [500, "Internal Server Error", "Failed to download mod: Internal Server Error"],
    [403, "", "Failed to download mod: "],
  ])("status %i fails with %j", async (status, statusText, message) => {
    const error = await failureOf(
      new CatalogueClient(BASE, fakeFetch(reply(status, "x", statusText)).fetchFn).downloadMod(HASH),
    );
    expect(error).not.toBeInstanceOf(ModNotFoundError);
    expect((error as Error).message).toBe(message);
  });
});

describe("CatalogueClient.uploadMod", () => {
  const file = () => new File(["PK\u0003\u0004 mod bytes"], "Better_Crops-1.2.zip", { type: "application/zip" });

  it("posts the file, name and version as multipart parts in that order", async () => {
    const { calls, fetchFn } = fakeFetch(json(201, ENTRY, "Created"));
    await new CatalogueClient(`${BASE}/`, fetchFn).uploadMod(file(), "Better Crops", "1.2.0");

    expect(calls).toHaveLength(1);
    const [{ url, init }] = calls as [Recorded];
    expect(url).toBe(`${BASE}/api/mods`);
    expect(init?.method).toBe("POST");
    expect(init?.headers).toBeUndefined();
    const form = init?.body as FormData;
    expect(Array.from(form.keys())).toEqual(["file", "name", "version"]);
    expect(form.get("name")).toBe("Better Crops");
    expect(form.get("version")).toBe("1.2.0");
    const sent = form.get("file") as File;
    expect(sent.name).toBe("Better_Crops-1.2.zip");
    expect(sent.size).toBe(file().size);
  });

  it.each([
    [201, true],
    [200, false],
  ])("status %i returns the entry with isNew %s", async (status, isNew) => {
    const { fetchFn } = fakeFetch(json(status, { ...ENTRY, uploadedAt: "today" }));
    const outcome = await new CatalogueClient(BASE, fetchFn).uploadMod(file(), "Better Crops", "1.2.0");
    expect(outcome).toEqual({ entry: { ...ENTRY, uploadedAt: "today" }, isNew });
  });

  it.each([
    ["JSON with an error member", 400, "Bad Request", JSON.stringify({ error: "File too large" }), "File too large"],
    ["JSON with an empty error member", 400, "Bad Request", JSON.stringify({ error: "" }), "Upload failed: Bad Request"],
    ["JSON with a non-text error", 422, "Unprocessable Entity", JSON.stringify({ error: 7 }), "Upload failed: Unprocessable Entity"],
    ["JSON without an error member", 409, "Conflict", JSON.stringify({ message: "no" }), "Upload failed: Conflict"],
    ["a body that is not JSON", 500, "Internal Server Error", "<h1>oops</h1>", "Upload failed: Internal Server Error"],
    ["an empty reason phrase", 413, "", "too big", "Upload failed: "],
    ["another 2xx status", 202, "Accepted", JSON.stringify(ENTRY), "Upload failed: Accepted"],
    ["a 204 without a body", 204, "No Content", null, "Upload failed: No Content"],
  ])("a failure with %s reads %j", async (_case, status, statusText, body, message) => {
    const { fetchFn } = fakeFetch(reply(status, body, statusText));
    const error = await failureOf(new CatalogueClient(BASE, fetchFn).uploadMod(file(), "A", "1"));
    expect(error).toEqual(new Error(message));
  });

  it("no response at all is a network error", async () => {
    const { fetchFn } = fakeFetch(new TypeError("Failed to fetch"));
    const error = await failureOf(new CatalogueClient(BASE, fetchFn).uploadMod(file(), "A", "1"));
    expect(error).toEqual(new Error("Network error during upload"));
  });

  it.each([null, [], "stored", { name: "no hash" }])("a success without an entry (%j) is refused", async (body) => {
    const { fetchFn } = fakeFetch(json(201, body));
    const error = await failureOf(new CatalogueClient(BASE, fetchFn).uploadMod(file(), "A", "1"));
    expect(error).toEqual(new Error(NOT_AN_ENTRY));
  });
});

describe("CatalogueClient.deleteMod", () => {
  it.each([200, 204, 404])("status %i ends successfully", async (status) => {
    const { calls, fetchFn } = fakeFetch(reply(status, null, "whatever"));
    await expect(new CatalogueClient(BASE, fetchFn).deleteMod(HASH)).resolves.toBeUndefined();
    expect(calls).toEqual([{ url: `${BASE}/api/mods/${HASH}`, init: { method: "DELETE" } }]);
  });

  it.each([
    [500, "Internal Server Error", "Delete failed: Internal Server Error"],
    [403, "", "Delete failed: "],
  ])("status %i fails with %j", async (status, statusText, message) => {
    const error = await failureOf(new CatalogueClient(BASE, fakeFetch(reply(status, null, statusText)).fetchFn).deleteMod(HASH));
    expect(error).toEqual(new Error(message));
  });
});
