// The page's only way to the native side: backend commands, events, native dialogs,
// allow-listed HTTP and opening links with the system. Failures reject with a plain string.
import type { CommandArgs, CommandName, CommandReply, NoArgCommand } from "./commands";
import type { Transport } from "./transport";
import { connectQtTransport } from "./qt-transport";

export type { Transport, DialogKind } from "./transport";
export type { CommandArgs, CommandName, CommandReply } from "./commands";

let transport: Promise<Transport> | null = null;
let listenersBound = false;
const listeners = new Map<string, Set<(payload: unknown) => void>>();

/** Replaces the transport (tests pass a fake one). */
export function setTransport(next: Transport): void {
  transport = Promise.resolve(next);
  listenersBound = false;
}

async function current(): Promise<Transport> {
  if (!transport) transport = connectQtTransport();
  const t = await transport;
  if (!listenersBound) {
    listenersBound = true;
    t.onEvent((name, payloadJson) => {
      const set = listeners.get(name);
      if (!set || set.size === 0) return;
      let payload: unknown;
      try {
        payload = JSON.parse(payloadJson);
      } catch {
        return;
      }
      for (const handler of [...set]) handler(payload);
    });
  }
  return t;
}

function asText(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  return String(reason);
}

export interface InvokeOptions {
  /** Aborting it asks a running download to stop; the call then rejects with DOWNLOAD_CANCELLED. */
  signal?: AbortSignal;
}

/** The failure text of a download its caller stopped. */
export const DOWNLOAD_CANCELLED = "Download cancelled";

/** Runs a backend command; resolves with its value, rejects with the failure text. */
export function invoke<K extends CommandName>(name: K, args: CommandArgs<K>, options?: InvokeOptions): Promise<CommandReply<K>>;
export function invoke<K extends NoArgCommand>(name: K): Promise<CommandReply<K>>;
export async function invoke<K extends CommandName>(
  name: K,
  args?: CommandArgs<K>,
  options: InvokeOptions = {},
): Promise<CommandReply<K>> {
  let t: Transport;
  try {
    t = await current();
  } catch (e) {
    throw asText(e);
  }
  let reply: string;
  try {
    reply = await t.call(name, JSON.stringify(args ?? {}), options.signal);
  } catch (e) {
    throw asText(e);
  }
  // The reply's shape is the backend's side of the map in ./commands.ts.
  return JSON.parse(reply) as CommandReply<K>;
}

export type UnlistenFn = () => void;

/** Registers a handler for a backend event; resolves once it is registered, with the function that removes it. */
export async function listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<UnlistenFn> {
  await current();
  const wrapped = handler as (payload: unknown) => void;
  let set = listeners.get(event);
  if (!set) {
    set = new Set();
    listeners.set(event, set);
  }
  set.add(wrapped);
  return () => unlisten(event, wrapped);
}

export function unlisten(event: string, handler: (payload: never) => void): void {
  listeners.get(event)?.delete(handler as (payload: unknown) => void);
}

export interface FileFilter {
  name: string;
  extensions: string[];
}

export const dialogs = {
  /** Resolves with the chosen path, or null when the player cancelled. */
  async open(options: { title?: string; filters?: FileFilter[] } = {}): Promise<string | null> {
    const t = await current();
    return JSON.parse(await t.dialog("open", JSON.stringify(options))) as string | null;
  },
  /** Resolves with the chosen path, or null when the player cancelled. */
  async save(options: { title?: string; defaultPath?: string; filters?: FileFilter[] } = {}): Promise<string | null> {
    const t = await current();
    return JSON.parse(await t.dialog("save", JSON.stringify(options))) as string | null;
  },
  async message(message: string, options: { title?: string; kind?: "info" | "warning" | "error" } = {}): Promise<void> {
    const t = await current();
    await t.dialog("message", JSON.stringify({ message, ...options }));
  },
  /** Resolves true when the player confirmed. */
  async confirm(message: string, options: { title?: string; kind?: "info" | "warning" | "error" } = {}): Promise<boolean> {
    const t = await current();
    return JSON.parse(await t.dialog("confirm", JSON.stringify({ message, ...options }))) === true;
  },
};

export interface HttpResponse {
  status: number;
  statusText: string;
  headers: Record<string, string>;
  body: string;
}

export interface HttpGetOptions {
  /** Request headers to add, by name. */
  headers?: Record<string, string>;
}

/** HTTP GET through the shell (only GitHub's addresses are allowed). Rejects with a text. */
export async function httpGet(url: string, options: HttpGetOptions = {}): Promise<HttpResponse> {
  const t = await current();
  try {
    return JSON.parse(await t.httpGet(url, JSON.stringify({ headers: options.headers ?? {} }))) as HttpResponse;
  } catch (e) {
    throw asText(e);
  }
}

export interface ShellSettings {
  /** The GitHub account that publishes SMAPI. */
  smapiOwner: string;
  /** GitHub's REST API address, without a trailing slash. */
  githubApi: string;
  /** GitHub's web address, without a trailing slash. */
  githubWeb: string;
}

export const DEFAULT_SHELL_SETTINGS: ShellSettings = {
  smapiOwner: "Pathoschild",
  githubApi: "https://api.github.com",
  githubWeb: "https://github.com",
};

/** The shell's effective settings; the defaults when the shell does not report them. */
export async function shellSettings(): Promise<ShellSettings> {
  const t = await current();
  if (!t.settings) return DEFAULT_SHELL_SETTINGS;
  return { ...DEFAULT_SHELL_SETTINGS, ...(JSON.parse(await t.settings()) as Partial<ShellSettings>) };
}

export async function openExternal(url: string): Promise<void> {
  const t = await current();
  await t.openExternal(url);
}

/** Shows the profile's folder in the system's file manager; rejects with the shell's text when it cannot. */
export async function openProfileFolder(profileId: string): Promise<void> {
  const t = await current();
  try {
    await t.openProfileFolder(profileId);
  } catch (e) {
    throw asText(e);
  }
}
