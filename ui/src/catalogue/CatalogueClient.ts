import { listingTimedOut, ModNotFoundError, NOT_A_LISTING, NOT_AN_ENTRY } from "./errors";
import { firstPageUrl, nextPageUrl, totalCount, type ListingPage, type PageRequest } from "./pages";
import type { CatalogueEntry, UploadOutcome } from "./types";

export type FetchFn = (input: string, init?: RequestInit) => Promise<Response>;

/** The highest progress reported while a download is still streaming; the caller reports completion. */
export const MAX_STREAM_PROGRESS = 99;

/** How long a listing may take, from the request to the last byte of its answer. */
export const LISTING_TIMEOUT_MS = 30_000;

export interface CatalogueClientOptions {
  /** Overrides LISTING_TIMEOUT_MS (tests use a short one). */
  listingTimeoutMs?: number;
}

/** Called during `downloadMod` with a whole percentage, never above MAX_STREAM_PROGRESS. */
export type DownloadProgressFn = (pct: number) => void;

/** A Content-Length that reads as a decimal integer, else null (treated as absent). */
function announcedLength(response: Response): number | null {
  const text = response.headers.get("Content-Length");
  if (text === null || !/^\d+$/.test(text.trim())) return null;
  const length = Number(text);
  return Number.isSafeInteger(length) ? length : null;
}

/** min(99, round(received × 100 ÷ total)), halves rounded up. */
function streamProgress(received: number, total: number): number {
  return Math.min(MAX_STREAM_PROGRESS, Math.floor((received * 100) / total + 0.5));
}

/** The "error" member of a JSON error body when it is a non-empty text. */
async function errorMemberOf(response: Response): Promise<string | null> {
  try {
    const body: unknown = JSON.parse(await response.text());
    if (typeof body === "object" && body !== null && !Array.isArray(body)) {
      const error = (body as Record<string, unknown>).error;
      if (typeof error === "string" && error !== "") return error;
    }
  } catch {
    // Not JSON (or unreadable): the status line says it all.
  }
  return null;
}

/**
 * The page's client of the mod catalogue server. The listing and the upload are the page's own
 * cross-origin requests; installation downloads natively from `getDownloadUrl`.
 */
export class CatalogueClient {
  readonly baseUrl: string;
  private readonly fetchFn: FetchFn;
  /** How long a listing may take before it fails. */
  readonly listingTimeoutMs: number;

  /** `fetchFn` defaults to the page's fetch, looked up at each request. */
  constructor(baseUrl: string, fetchFn?: FetchFn, options: CatalogueClientOptions = {}) {
    this.baseUrl = baseUrl.endsWith("/") ? baseUrl.slice(0, -1) : baseUrl;
    this.fetchFn = fetchFn ?? ((input, init) => fetch(input, init));
    this.listingTimeoutMs = options.listingTimeoutMs ?? LISTING_TIMEOUT_MS;
  }

  /** The mod's download address; the hash goes in as it is. No request is made. */
  getDownloadUrl(hash: string): string {
    return `${this.baseUrl}/api/mods/${hash}`;
  }

  /**
   * The listing's list, unchanged and in the server's order. A server that has not sent its whole
   * answer within the listing timeout fails the listing, and the request is aborted: a catalogue
   * that accepts the connection and then says nothing must not keep the view waiting for ever.
   */
  async listMods(): Promise<unknown[]> {
    return (await this.withListingTimeout((signal) => this.readListing(`${this.baseUrl}/api/mods`, signal))).entries;
  }

  /**
   * One page of the listing: the first one of a request, or the one a page's `next` names. A server
   * that does not page answers its whole listing, with `total` null. Within the listing timeout,
   * like the whole listing; `signal` stops it early (it then rejects with the abort).
   */
  async listPage(request: PageRequest | { next: string }, signal?: AbortSignal): Promise<ListingPage> {
    const url = "next" in request ? request.next : firstPageUrl(this.baseUrl, request);
    return this.withListingTimeout((inner) => this.readListing(url, inner), signal);
  }

  /**
   * The entries the server knows of up to a hundred hashes, unread; null from a server that cannot
   * resolve (it does not know the route, or answers something other than a list).
   */
  async resolveMods(hashes: readonly string[]): Promise<unknown[] | null> {
    const response = await this.fetchFn(`${this.baseUrl}/api/mods/resolve`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ hashes }),
    });
    if (response.status === 404 || response.status === 405) return null;
    if (!response.ok) throw new Error(`Failed to look up mods: ${(await errorMemberOf(response)) ?? response.statusText}`);
    let body: unknown;
    try {
      body = await response.json();
    } catch {
      return null;
    }
    return Array.isArray(body) ? body : null;
  }

  private async withListingTimeout<T>(run: (signal: AbortSignal) => Promise<T>, outer?: AbortSignal): Promise<T> {
    const controller = new AbortController();
    const stop = () => controller.abort(outer?.reason);
    if (outer?.aborted) stop();
    outer?.addEventListener("abort", stop);
    let timer: ReturnType<typeof setTimeout> | undefined;
    const timeout = new Promise<never>((_resolve, reject) => {
      timer = setTimeout(() => {
        reject(new Error(listingTimedOut(this.listingTimeoutMs)));
        controller.abort();
      }, this.listingTimeoutMs);
    });
    try {
      // The race also covers a fetch that does not heed the abort signal.
      return await Promise.race([run(controller.signal), timeout]);
    } finally {
      clearTimeout(timer);
      outer?.removeEventListener("abort", stop);
    }
  }

  private async readListing(url: string, signal: AbortSignal): Promise<ListingPage> {
    const response = await this.fetchFn(url, { signal });
    if (!response.ok) throw new Error(`Failed to list mods: ${response.statusText}`);
    const body: unknown = await response.json();
    if (!Array.isArray(body)) throw new Error(NOT_A_LISTING);
    const total = totalCount(response.headers.get("X-Total-Count"));
    const next = total === null ? null : nextPageUrl(response.headers.get("Link"), this.baseUrl);
    return { entries: body, next, total };
  }

  /** The mod file's bytes, with progress while streaming when the server announces a length. */
  async downloadMod(hash: string, onProgress?: DownloadProgressFn): Promise<Uint8Array> {
    const response = await this.fetchFn(this.getDownloadUrl(hash));
    if (response.status === 404) throw new ModNotFoundError(hash);
    if (!response.ok) throw new Error(`Failed to download mod: ${response.statusText}`);

    const total = announcedLength(response);
    if (response.body === null || total === null || total === 0) {
      return new Uint8Array(await response.arrayBuffer());
    }

    const bytes = new Uint8Array(total);
    const reader = response.body.getReader();
    let received = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      if (received + value.length > total) {
        await reader.cancel().catch(() => {});
        throw new Error(`Download failed: the server sent more than the announced ${total} bytes`);
      }
      bytes.set(value, received);
      received += value.length;
      onProgress?.(streamProgress(received, total));
    }
    return received === total ? bytes : bytes.slice(0, received);
  }

  /** Uploads one mod file under a name and a version (both trimmed by the caller). */
  async uploadMod(file: File, name: string, version: string): Promise<UploadOutcome> {
    const form = new FormData();
    form.append("file", file, file.name);
    form.append("name", name);
    form.append("version", version);

    let response: Response;
    try {
      response = await this.fetchFn(`${this.baseUrl}/api/mods`, { method: "POST", body: form });
    } catch {
      throw new Error("Network error during upload");
    }

    if (response.status === 201 || response.status === 200) {
      const body: unknown = await response.json();
      // The view shows the stored hash; an answer without one cannot be shown as a success.
      if (typeof body !== "object" || body === null || typeof (body as { hash?: unknown }).hash !== "string") {
        throw new Error(NOT_AN_ENTRY);
      }
      return { entry: body as CatalogueEntry, isNew: response.status === 201 };
    }
    throw new Error((await errorMemberOf(response)) ?? `Upload failed: ${response.statusText}`);
  }

  /** Removes a mod from the catalogue; a mod the server does not know counts as removed. */
  async deleteMod(hash: string): Promise<void> {
    const response = await this.fetchFn(this.getDownloadUrl(hash), { method: "DELETE" });
    if (response.ok || response.status === 404) return;
    throw new Error(`Delete failed: ${response.statusText}`);
  }
}
