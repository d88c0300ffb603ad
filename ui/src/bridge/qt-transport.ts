// Transport over Qt WebChannel. The shell injects qwebchannel.js (the global `QWebChannel`)
// and `qt.webChannelTransport`, and publishes one object named "backend":
//   call(id, name, argsJson) · cancel(id) · dialog(id, kind, optionsJson) · httpGet(id, url, optionsJson) · openExternal(id, url)
//   openProfileFolder(id, profileId)     shows the profile's folder in the system's file manager
//   settings(id)                         replies {"smapiOwner","githubApi","githubWeb"}
//   signal replied(id, ok, payload)      payload: JSON text when ok, the failure text otherwise
//   signal eventsEmitted(eventsJson)     events in batches: a JSON array of [name, payloadJson] pairs,
//                                        in order; a call's events come before its reply
// Every method answers through `replied`, so no call ever waits inside the shell.
import type { DialogKind, Transport } from "./transport";

export interface BackendObject {
  call(id: number, name: string, argsJson: string): void;
  cancel(id: number): void;
  dialog(id: number, kind: string, optionsJson: string): void;
  httpGet(id: number, url: string, optionsJson: string): void;
  openExternal(id: number, url: string): void;
  openProfileFolder(id: number, profileId: string): void;
  settings(id: number): void;
  replied: { connect(cb: (id: number, ok: boolean, payload: string) => void): void };
  eventsEmitted: { connect(cb: (eventsJson: string) => void): void };
}

declare global {
  interface Window {
    QWebChannel?: new (transport: unknown, ready: (channel: { objects: Record<string, unknown> }) => void) => unknown;
    qt?: { webChannelTransport: unknown };
  }
}

export function isQtAvailable(): boolean {
  return typeof window !== "undefined" && !!window.QWebChannel && !!window.qt?.webChannelTransport;
}

export function connectQtTransport(): Promise<Transport> {
  return new Promise((resolve, reject) => {
    if (!isQtAvailable()) {
      reject("The native shell is not available");
      return;
    }
    new window.QWebChannel!(window.qt!.webChannelTransport, (channel) => {
      const backend = channel.objects["backend"] as BackendObject | undefined;
      if (!backend) {
        reject("The native shell did not publish its backend");
        return;
      }
      resolve(wrap(backend));
    });
  });
}

/** The [name, payloadJson] pairs of a batch; whatever is not one is left out. */
export function readEventBatch(eventsJson: string): Array<[string, string]> {
  let batch: unknown;
  try {
    batch = JSON.parse(eventsJson);
  } catch {
    return [];
  }
  if (!Array.isArray(batch)) return [];
  return batch.filter(
    (item): item is [string, string] =>
      Array.isArray(item) && item.length === 2 && typeof item[0] === "string" && typeof item[1] === "string",
  );
}

export function wrap(backend: BackendObject): Transport {
  let nextId = 1;
  const pending = new Map<number, { resolve: (v: string) => void; reject: (e: string) => void }>();
  const eventHandlers: Array<(name: string, payloadJson: string) => void> = [];

  backend.replied.connect((id, ok, payload) => {
    const waiter = pending.get(id);
    if (!waiter) return;
    pending.delete(id);
    if (ok) waiter.resolve(payload);
    else waiter.reject(payload);
  });
  backend.eventsEmitted.connect((eventsJson) => {
    for (const [name, payloadJson] of readEventBatch(eventsJson))
      for (const handler of eventHandlers) handler(name, payloadJson);
  });

  const request = (send: (id: number) => void, signal?: AbortSignal) =>
    new Promise<string>((resolve, reject) => {
      const id = nextId++;
      const stop = () => backend.cancel(id);
      signal?.addEventListener("abort", stop, { once: true });
      pending.set(id, {
        resolve: (value) => {
          signal?.removeEventListener("abort", stop);
          resolve(value);
        },
        reject: (reason) => {
          signal?.removeEventListener("abort", stop);
          reject(reason);
        },
      });
      send(id);
      if (signal?.aborted) stop();
    });

  return {
    call: (name, argsJson, signal) => request((id) => backend.call(id, name, argsJson), signal),
    onEvent: (handler) => {
      eventHandlers.push(handler);
    },
    dialog: (kind: DialogKind, optionsJson) => request((id) => backend.dialog(id, kind, optionsJson)),
    httpGet: (url, optionsJson) => request((id) => backend.httpGet(id, url, optionsJson)),
    openExternal: async (url) => {
      await request((id) => backend.openExternal(id, url));
    },
    openProfileFolder: async (profileId) => {
      await request((id) => backend.openProfileFolder(id, profileId));
    },
    settings: () => request((id) => backend.settings(id)),
  };
}
