// An in-memory catalogue server behind the page's fetch. Tests install it with `install()`
// (restored after each test by the setup file); it lists its entries, stores uploads by the
// SHA-256 of their content, and can be told to answer the next request of a route with a given
// reply, a network failure, or to hold it until released. Made with `{ pages: true }` it is a
// newer server: it pages and searches the listing (`?limit&after&q`, with Link and X-Total-Count)
// and resolves hashes (POST /api/mods/resolve); otherwise it ignores the parameters and knows no
// resolve, as an older server does.
import { vi } from "vitest";
import type { CatalogueEntry } from "../catalogue";
import { DEFAULT_BACKEND_URL } from "../state/defaults";

/** The address the fixtures' state names, so the app's requests reach this fake. */
export const CATALOGUE_URL = DEFAULT_BACKEND_URL;

type Answer = Response | Error | (() => Response | Error);
type Route = "list" | "upload" | "resolve";

export interface Upload {
  url: string;
  fileName: string;
  content: string;
  name: string;
  version: string;
}

export interface HeldRequest {
  readonly arrived: Promise<void>;
  release(): void;
}

function readFile(file: File): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error);
    reader.readAsText(file);
  });
}

async function sha256(text: string): Promise<string> {
  const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(text));
  return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, "0")).join("");
}

export function jsonReply(status: number, value: unknown, statusText = ""): Response {
  return new Response(JSON.stringify(value), { status, statusText, headers: { "Content-Type": "application/json" } });
}

export class FakeCatalogue {
  /** What the listing answers with: usually entries, but any JSON value. */
  listing: unknown[];
  readonly requests: Array<{ method: string; url: string; signal?: AbortSignal }> = [];
  readonly uploads: Upload[] = [];
  /** The hashes of each resolve request, in order. */
  readonly resolved: string[][] = [];
  private readonly pages: boolean;

  private answers: Record<Route, Answer[]> = { list: [], upload: [], resolve: [] };
  private holds: Record<Route, Array<{ arrive(): void; released: Promise<void> } & HeldRequest>> = {
    list: [],
    upload: [],
    resolve: [],
  };

  constructor(entries: unknown[] = [], { pages = false }: { pages?: boolean } = {}) {
    this.listing = [...entries];
    this.pages = pages;
  }

  install(): this {
    vi.stubGlobal("fetch", (input: string, init?: RequestInit) => this.fetch(input, init));
    return this;
  }

  /** The next request of `route` gets this answer instead of the usual one. */
  answerNext(route: Route, answer: Answer): this {
    this.answers[route].push(answer);
    return this;
  }

  /** The next request of `route` waits until released. */
  hold(route: Route): HeldRequest {
    let arrive!: () => void;
    let release!: () => void;
    const arrived = new Promise<void>((resolve) => (arrive = resolve));
    const released = new Promise<void>((resolve) => (release = resolve));
    const gate = { arrived, released, arrive, release };
    this.holds[route].push(gate);
    return gate;
  }

  listRequests(): string[] {
    return this.requests.filter((r) => r.method === "GET").map((r) => r.url);
  }

  private async fetch(url: string, init: RequestInit = {}): Promise<Response> {
    const method = init.method ?? "GET";
    this.requests.push(init.signal ? { method, url, signal: init.signal } : { method, url });
    const path = new URL(url).pathname;
    const route: Route | null =
      path.endsWith("/api/mods") && method === "GET"
        ? "list"
        : path.endsWith("/api/mods") && method === "POST"
          ? "upload"
          : path.endsWith("/api/mods/resolve") && method === "POST" && this.pages
            ? "resolve"
            : null;
    if (!route) return new Response("no such route", { status: 404, statusText: "Not Found" });

    const gate = this.holds[route].shift();
    if (gate) {
      gate.arrive();
      await gate.released;
    }
    if (init.signal?.aborted) throw new DOMException("The operation was aborted.", "AbortError");
    const scripted = this.answers[route].shift();
    if (scripted) {
      const answer = typeof scripted === "function" ? scripted() : scripted;
      if (answer instanceof Error) throw answer;
      return answer;
    }
    if (route === "list") return this.pages ? this.page(new URL(url)) : jsonReply(200, this.listing, "OK");
    if (route === "resolve") return this.resolve(String(init.body));
    return this.store(url, init.body as FormData);
  }

  /** A newer server's answer: a page when asked for one, else the whole listing. */
  private page(url: URL): Response {
    const { searchParams: params } = url;
    if (![...params.keys()].length) return jsonReply(200, this.listing, "OK");
    const q = (params.get("q") ?? "").toLowerCase();
    const matching = this.listing.filter((e) => (e as CatalogueEntry).name.toLowerCase().includes(q));
    const limit = Number(params.get("limit") ?? 1000);
    const start = Number(params.get("after") ?? 0);
    const headers: Record<string, string> = { "Content-Type": "application/json", "X-Total-Count": String(matching.length) };
    if (start + limit < matching.length) {
      const next = new URLSearchParams({ limit: String(limit), after: String(start + limit) });
      if (q !== "") next.set("q", q);
      headers.Link = `</api/mods?${next.toString()}>; rel="next"`;
    }
    return new Response(JSON.stringify(matching.slice(start, start + limit)), { status: 200, headers });
  }

  private resolve(body: string): Response {
    const { hashes } = JSON.parse(body) as { hashes: string[] };
    this.resolved.push(hashes);
    if (hashes.length > 100) return jsonReply(400, { error: "At most 100 hashes." });
    return jsonReply(200, this.listing.filter((e) => hashes.includes((e as CatalogueEntry).hash)), "OK");
  }

  private async store(url: string, form: FormData): Promise<Response> {
    const file = form.get("file") as File;
    const content = await readFile(file);
    const upload = { url, fileName: file.name, content, name: String(form.get("name")), version: String(form.get("version")) };
    this.uploads.push(upload);
    const hash = await sha256(content);
    const known = this.listing.find((e) => (e as CatalogueEntry).hash === hash);
    if (known) return jsonReply(200, known, "OK");
    const entry: CatalogueEntry = { name: upload.name, version: upload.version, hash, fileName: file.name, size: file.size };
    this.listing.push(entry);
    return jsonReply(201, entry, "Created");
  }
}

/** A catalogue entry with a hash made from its name. */
export function makeEntry(name: string, overrides: Partial<CatalogueEntry> = {}): CatalogueEntry {
  const hash = name.toLowerCase().replace(/[^a-z0-9]/g, "").padEnd(64, "0").slice(0, 64);
  return { name, version: "1.0.0", hash, fileName: `${name.replace(/ /g, "")}.zip`, size: 2048, ...overrides };
}
