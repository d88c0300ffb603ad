import { describe, expect, it } from "vitest";
import { readEventBatch, wrap, type BackendObject } from "./qt-transport";

/** The shell's published object, with its two signals driven by the test. */
function fakeBackend() {
  let onReply: (id: number, ok: boolean, payload: string) => void = () => {};
  let onEvents: (eventsJson: string) => void = () => {};
  const calls: Array<[number, string, string]> = [];
  const backend = {
    call: (id: number, name: string, argsJson: string) => calls.push([id, name, argsJson]),
    cancel: () => {},
    dialog: () => {},
    httpGet: () => {},
    openExternal: () => {},
    openProfileFolder: () => {},
    settings: () => {},
    replied: { connect: (cb: typeof onReply) => (onReply = cb) },
    eventsEmitted: { connect: (cb: typeof onEvents) => (onEvents = cb) },
  } as unknown as BackendObject;
  return { backend, calls, reply: (...a: Parameters<typeof onReply>) => onReply(...a), events: (json: string) => onEvents(json) };
}

describe("the Qt transport", () => {
  it("hands every event of a batch to every handler, in order, before the reply that follows", async () => {
    const shell = fakeBackend();
    const transport = wrap(shell.backend);
    const seen: string[] = [];
    transport.onEvent((name, payload) => seen.push(`a ${name} ${payload}`));
    transport.onEvent((name) => seen.push(`b ${name}`));
    const answer = transport.call("download_mod_to_profile", "{}").then((reply) => seen.push(`reply ${reply}`));
    const [id] = shell.calls[0]!;
    shell.events(JSON.stringify([["download-progress", '{"pct":5}'], ["download-progress", '{"pct":9}']]));
    shell.reply(id, true, "null");
    await answer;
    expect(seen).toEqual([
      'a download-progress {"pct":5}',
      "b download-progress",
      'a download-progress {"pct":9}',
      "b download-progress",
      "reply null",
    ]);
  });

  it.each([
    ["not JSON", "[[", []],
    ["not an array", '{"name":"x"}', []],
    ["pairs of the wrong shape left out", '[["ok","1"],["no"],[1,"2"],["also ok","{}"]]', [["ok", "1"], ["also ok", "{}"]]],
  ])("reads a malformed batch safely: %s", (_label, text, expected) => {
    expect(readEventBatch(text)).toEqual(expected);
  });
});
